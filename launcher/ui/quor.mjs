// Reading config.json and starting the game client with its setup file and command line.
import * as sys from "@sys";
import { decode } from "@sciter";
import * as shell from "@shell";
import { mapping } from "./mapping.mjs";

export const START_FAILED = "启动失败,请检查配置和data";

// Option bits of the client block.
export const OPTION_MUSIC = 8;
export const OPTION_SOUND = 16;
export const OPTION_FULLSCREEN = 32;
export const LEVEL_MASK = 7;
const EFFECTS = ["", "GENERALEFF", "SIMULATEEFF", "ALPHAEFF", "HARDEFF"];

export function withOption(check, bit, on) {
  return (check & ~bit) | (on ? bit : 0);
}

export function withLevel(check, level) {
  return (check & ~LEVEL_MASK) | (level & LEVEL_MASK);
}

export async function readConfig() {
  const name = (await sys.cwd()) + "/config.json";
  let bytes;
  try {
    bytes = await sys.fs.readFile(await sys.fs.realpathSync(name));
  } catch (e) {
    throw new Error("启动失败:配置文件不存在 " + name);
  }
  try {
    return JSON.parse(decode(bytes, "utf-8"));
  } catch (e) {
    throw new Error("启动失败:配置文件错误");
  }
}

// The parameter key of a data file, or null when no row names it.
export function dataFileKey(path) {
  for (const r of mapping) {
    let m = r.reA.exec(path);
    if (m) return r.keyA + m[1];
    m = r.reB.exec(path);
    if (m) return r.keyB + m[1];
  }
  return null;
}

export function setupIniText(flag) {
  const effect = EFFECTS[flag & LEVEL_MASK] ?? "";
  return ["[DISPLAY]", "ScreenMode=" + (flag & OPTION_FULLSCREEN ? "FULLSCREEN" : "NORMAL"), "ActiveMode=0",
    "Effect=" + effect].map((line) => line + "\r\n").join("");
}

const IPV4 = /^(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)(\.(25[0-5]|2[0-4]\d|1\d\d|[1-9]?\d)){3}$/;

// The server address part: 127.0.0.1 and 9030 by default; anything but an address and a port is refused.
export function serverAddress(ip, port) {
  const host = ip === undefined || ip === null || ip === "" ? "127.0.0.1" : String(ip);
  if (!IPV4.test(host)) throw new Error(START_FAILED);
  let p = 9030;
  if (!(port === undefined || port === null || port === "" || port === 0 || port === "0")) {
    const text = String(port).trim();
    if (!/^\d+$/.test(text) || Number(text) < 1 || Number(text) > 65535) throw new Error(START_FAILED);
    p = Number(text);
  }
  return "IP:0:" + host + ":" + p;
}

// The client's argument vector: "updated", a key per data file, the level, the switches, the address.
export function clientArgs(paths, flag, ip, port) {
  const args = ["updated"];
  for (const p of paths) {
    const key = dataFileKey(p);
    if (key) args.push(key);
  }
  args.push("3Ddevice:" + (flag & LEVEL_MASK));
  if (!(flag & OPTION_FULLSCREEN)) args.push("windowmode");
  args.push(flag & OPTION_MUSIC ? "musicon" : "musicoff");
  args.push(flag & OPTION_SOUND ? "soundon" : "soundoff");
  args.push(serverAddress(ip, port));
  return args;
}

export async function startQuor(s, flag, ip, port) {
  const path = await sys.fs.realpathSync(s);
  serverAddress(ip, port);  // a bad address is refused before anything is written or started
  const slash = path.lastIndexOf("/");
  const folder = slash >= 0 ? path.slice(0, slash) : await sys.fs.realpathSync(".");
  console.log(path, slash);
  console.log("files " + folder + "/bin");
  const entries = (await shell.readdir(folder + "/bin")) || [];
  const files = entries.filter((e) => e.path.toLowerCase().endsWith(".bin"));
  console.log("files count " + files.length);
  const args = clientArgs(files.map((e) => e.path), flag, ip, port);
  try {
    const ini = await sys.fs.open(folder + "/data/Quor-Setup.ini", "w");
    try {
      await ini.write(setupIniText(flag));
    } finally {
      await ini.close();
    }
  } catch (e) {
    // A client without a data folder still starts, with its old or no setup file.
  }
  console.log(args.join(" "));
  await shell.launch(path, args);
}
