// The launcher page: title bar, links, the engine (game server) block and the game client block.
import { $, Window, signal, h } from "@sciter";
import { fs } from "@sys";
import * as shell from "@shell";
import { alert } from "./common.mjs";
import { readConfig, startQuor, withOption, withLevel, OPTION_MUSIC, OPTION_SOUND, OPTION_FULLSCREEN, LEVEL_MASK,
  START_FAILED } from "./quor.mjs";

const SITE_URL = "https://www.dravo.example.org/";
const FORUM_URL = "https://forum.dravo.example.org/";

const engineState = signal(false);
const check = signal(0);
let enginePid = 0;
let engineChecker = 0;
let hide = false;

const isConfig = (cfg, key) => cfg !== null && typeof cfg === "object" && key in cfg;

async function config() {
  try {
    return await readConfig();
  } catch (e) {
    alert(e);
    return undefined;
  }
}

// Calls of the native module are promises: each is issued in the order the original makes them.
function toggleView() {
  const done = hide ? shell.show(enginePid) : shell.hide(enginePid);
  hide = !hide;
  return done;
}

function startChecker() {
  clearInterval(engineChecker);
  const id = setInterval(async () => {
    const live = await shell.is_live(enginePid);
    if (!live && engineChecker === id) {
      clearInterval(id);
      engineChecker = null;
      enginePid = null;
      engineState.value = false;
    }
  }, 1000);
  engineChecker = id;
}

async function startEngine() {
  console.log("startEngine");
  engineState.value = true;
  const cfg = await config();
  if (!isConfig(cfg, "vorn")) {
    engineState.value = false;
    return;
  }
  try {
    const path = await fs.realpathSync(cfg.vorn);
    enginePid = await shell.launch(path);
    if (!enginePid) {
      engineState.value = false;
      return;
    }
    hide = false;
    setTimeout(() => {
      if (!hide) toggleView();
    }, 3000);
  } catch (e) {
    alert(START_FAILED);
  }
  startChecker();
}

async function stopEngine() {
  console.log("stopEngine");
  if (enginePid) {
    hide = true;
    const shown = toggleView();
    await shell.ctrl_c(enginePid);
    await shown;
  }
}

async function startGame() {
  const cfg = await config();
  if (!isConfig(cfg, "exe")) return;
  await startQuor(cfg.exe, check.value, cfg.ip, cfg.port);
}

async function findPid() {
  const cfg = await config();
  if (!isConfig(cfg, "vorn")) return;
  try {
    console.log("start find pid " + cfg.vorn);
    const pids = await shell.find_pid(await fs.realpathSync(cfg.vorn));
    console.log("pids:" + pids);
    if (pids.length > 0 && pids[0]) {
      enginePid = pids[0];
      engineState.value = true;
      hide = false;
      startChecker();
    } else if (!cfg.ip || cfg.ip !== "127.0.0.1") {
      startEngine();
    }
  } catch (e) {
    console.log(String(e));
  }
}

async function reload() {
  await stopEngine();
  Window.this.load(window.location);
}

function TitleBar() {
  return h("div", { class: "windows-caption-area" },
    h("div", { class: "windows-caption", role: "window-caption" },
      h("div", { class: "windows-icon", role: "window-icon" }),
      h("div", { class: "windows-title", title: "DRAVO" }, "DRAVO"),
      __DEBUG ? h("button", { id: "reload", title: "reload html", accesskey: "!F5", onclick: reload }, "Reload") : null),
    h("button", { class: "windows-close", role: "window-close" }));
}

const linkText = (url) => url.replace(/^[a-z]+:\/\//i, "");

function Links() {
  return h("div", { class: "step-block links" },
    h("div", null, "官网: ", h("a", { href: SITE_URL, target: "@system" }, linkText(SITE_URL))),
    h("div", null, "论坛: ", h("a", { href: FORUM_URL, target: "@system" }, linkText(FORUM_URL))));
}

function EngineBlock() {
  const buttons = engineState.value
    ? [h("button", { class: "red-button", id: "stop", onclick: stopEngine }, "停止引擎"),
       h("button", { id: "toggle", onclick: () => toggleView() }, "隐藏/显示")]
    : [h("button", { id: "start", onclick: startEngine }, "启动引擎")];
  return h("div", { class: "step-block", id: "engine" }, h("h1", null, "1. 启动引擎"), buttons);
}

function CheckOption(text, bit) {
  const box = h("input", { type: "checkbox", checked: (check.value & bit) !== 0,
    onchange: (e) => { check.value = withOption(check.value, bit, e.target.checked); } });
  return h("label", null, box, text);
}

function ClientBlock() {
  const level = check.value & LEVEL_MASK;
  const select = h("select", { id: "level",
    onchange: (e) => { check.value = withLevel(check.value, parseInt(e.target.value, 10)); } },
    [4, 3, 2, 1].map((v) => h("option", { value: String(v), selected: v === level }, v + "档")));
  if (level === 0) select.selectedIndex = -1;  // no level chosen yet
  return h("div", { class: "step-block", id: "client" },
    h("h1", null, "2. 开始游戏"),
    h("div", null, CheckOption("音乐", OPTION_MUSIC), CheckOption("音效", OPTION_SOUND),
      CheckOption("全屏", OPTION_FULLSCREEN)),
    h("div", null, select, h("button", { id: "game", onclick: startGame }, "开始游戏")));
}

function main() {
  const root = $("#app");
  const container = h("div", { class: "app-container" });
  const draw = () => container.replaceChildren(Links(), EngineBlock(), ClientBlock());
  engineState.subscribe(draw);
  check.subscribe(draw);
  draw();
  root.append(TitleBar(), container);
  Window.this.on("closerequest", (evt) => {
    console.log("close " + evt.reason);
    if (enginePid) shell.ctrl_c(enginePid);
  });
  findPid();
}

main();
