// Page logic of the client start: data-file keys, the setup file, the command line, config.json reading.
import { test, beforeEach } from "node:test";
import assert from "node:assert/strict";
import { state } from "./fakes/state.mjs";
import { mapping } from "../../ui/mapping.mjs";
import { dataFileKey, setupIniText, clientArgs, serverAddress, withOption, withLevel, readConfig, startQuor,
  START_FAILED } from "../../ui/quor.mjs";

beforeEach(() => state.reset());

test("the data-file table has its 51 rows", () => {
  assert.equal(mapping.length, 51);
});

test("data files map to their keys", () => {
  const cases = [
    ["/g/bin/GraphicInfo_66.bin", "graphicinfobin:66"],
    ["/g/bin/Graphic_66.bin", "graphicbin:66"],
    ["/g/BIN/GRAPHICINFO_3.BIN", "graphicinfobin:3"],
    ["/g/bin/GraphicInfo_007.bin", "graphicinfobin:007"],
    ["/g/bin/GraphicInfoEx_1.bin", "graphicinfobinex:1"],
    ["/g/bin/GraphicV3_2.bin", "graphicbinv3:2"],
    ["/g/bin/MUB1/Graphic_MUB1_5.bin", "graphicbin_mub1:5"],
    ["/g/bin/MUB9/AnimeInfo_MUB9_12.bin", "animeinfobin_mub9:12"],
    ["/g/bin/GraphicInfo_plov_EX_4.bin", "graphicinfobin_plov_ex:4"],
    ["/g/bin/dravo/GraphicInfo_EXP3_1.bin", "graphicinfobin_exp3:1"],
    ["/g/bin/dravo/Anime_EXP9_8.bin", "animebin_exp9:8"],
    ["/g/bin/GraphicInfo_PLOV_CH5.bin", "graphicinfobin_plov_ch:5"],
    // rows 45-51 put the plain file first
    ["/g/bin/coordinatev3_2.bin", "coordinatebinv3:2"],
    ["/g/bin/coordinateinfov3_2.bin", "coordinateinfobinv3:2"],
    ["/g/bin/Anime_4.bin", "animebin:4"],
    ["/g/bin/AnimeInfo_4.bin", "animeinfobin:4"],
    ["/g/bin/Anime_Plov_CH2.bin", "animebin_plov_ch:2"],
    // a folder ending in "bin" counts; any other subfolder does not
    ["/g/bin/xbin/Graphic_1.bin", "graphicbin:1"],
    ["/g/bin/other/Graphic_1.bin", null],
    ["/g/bin/MUB1/Graphic_MUB2_1.bin", null],
    ["/g/bin/Graphic_.bin", null],
    ["/g/bin/Graphic_1a.bin", null],
    ["/g/bin/readme.bin", null],
  ];
  for (const [path, key] of cases) assert.equal(dataFileKey(path), key, path);
});

test("the setup file", () => {
  assert.equal(setupIniText(0), "[DISPLAY]\r\nScreenMode=NORMAL\r\nActiveMode=0\r\nEffect=\r\n");
  assert.equal(setupIniText(32 | 4), "[DISPLAY]\r\nScreenMode=FULLSCREEN\r\nActiveMode=0\r\nEffect=HARDEFF\r\n");
  const effects = ["", "GENERALEFF", "SIMULATEEFF", "ALPHAEFF", "HARDEFF"];
  effects.forEach((e, level) => assert.ok(setupIniText(level).endsWith("Effect=" + e + "\r\n")));
});

test("option bits", () => {
  assert.equal(withOption(0, 8, true), 8);
  assert.equal(withOption(8 | 16 | 3, 8, false), 16 | 3);
  assert.equal(withOption(32, 32, true), 32);
  assert.equal(withLevel(8 | 2, 4), 8 | 4);
  assert.equal(withLevel(32 | 16 | 8 | 4, 1), 32 | 16 | 8 | 1);
});

test("the client command line", () => {
  assert.deepEqual(clientArgs([], 0).join(" "), "updated 3Ddevice:0 windowmode musicoff soundoff IP:0:127.0.0.1:9030");
  assert.deepEqual(clientArgs(["/g/bin/GraphicInfo_66.bin", "/g/bin/a.bin"], 32 | 16 | 8 | 4, "10.0.0.5", 7000).join(" "),
    "updated graphicinfobin:66 3Ddevice:4 musicon soundon IP:0:10.0.0.5:7000");
  for (const port of [undefined, null, "", 0, "0"]) assert.equal(serverAddress("", port), "IP:0:127.0.0.1:9030");
  assert.equal(serverAddress("127.0.0.1", "9031"), "IP:0:127.0.0.1:9031");
  assert.equal(serverAddress("127.0.0.1", 65535), "IP:0:127.0.0.1:65535");
  for (const [ip, port] of [["127.0.0.1", "abc"], ["127.0.0.1", 70000], ["127.0.0.1", -1], ["127.0.0.1", "1.5"],
    ["127.0.0.1 x", 1], ["256.1.1.1", 1], ["1.2.3", 1], ["a;b", 1], ["-e", 1], [5, 1]])
    assert.throws(() => serverAddress(ip, port), { message: START_FAILED }, `${ip} ${port}`);
});

test("readConfig: missing, broken and good files", async () => {
  await assert.rejects(readConfig(), { message: "启动失败:配置文件不存在 /w/config.json" });
  state.files.set("/w/config.json", "{\"vorn\": ");
  await assert.rejects(readConfig(), { message: "启动失败:配置文件错误" });
  state.files.set("/w/config.json", "{\"vorn\": \"srv/dravo\", \"ip\": \"127.0.0.1\"}");
  assert.deepEqual(await readConfig(), { vorn: "srv/dravo", ip: "127.0.0.1" });
});

test("startQuor writes the setup file and starts the client with its argument vector", async () => {
  state.links.set("game/quor", "/g/quor");
  state.entries = [
    { path: "/g/bin/MUB1", isDir: true },
    { path: "/g/bin/MUB1/Anime_MUB1_7.bin", isDir: false },
    { path: "/g/bin/GraphicInfo_66.BIN", isDir: false },
    { path: "/g/bin/notes.txt", isDir: false },
  ];
  await startQuor("game/quor", 8 | 2, undefined, undefined);
  assert.equal(state.files.get("/g/data/Quor-Setup.ini"), "[DISPLAY]\r\nScreenMode=NORMAL\r\nActiveMode=0\r\nEffect=SIMULATEEFF\r\n");
  assert.deepEqual(state.launches, [{ path: "/g/quor", params: ["updated", "animebin_mub1:7", "graphicinfobin:66",
    "3Ddevice:2", "windowmode", "musicon", "soundoff", "IP:0:127.0.0.1:9030"], hidden: undefined }]);
});

test("startQuor: an unwritable setup file is ignored; a bad path or address starts nothing", async () => {
  state.links.set("q", "/g/quor");
  state.failOpen = true;
  await startQuor("q", 0, "127.0.0.1", 9030);
  assert.equal(state.launches.length, 1);
  state.reset();
  await assert.rejects(startQuor("missing", 0));
  state.links.set("q", "/g/quor");
  await assert.rejects(startQuor("q", 0, "127.0.0.1 && x", 9030), { message: START_FAILED });
  assert.equal(state.launches.length, 0);
  assert.equal(state.files.size, 0);
});
