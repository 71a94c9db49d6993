// The window kit's page side, run at document start: native calls, the import map, window roles, debug output.
(() => {
  "use strict";
  if (globalThis.__kit) return;
  const handler = globalThis.webkit?.messageHandlers?.kit;
  const pending = new Set();

  // Every native call answers with a promise; the kit's synchronous calls become awaited ones.
  function call(module, fn, args) {
    if (!handler) return Promise.reject(new Error("the launcher's native calls are not available"));
    const p = handler.postMessage({ m: module, f: fn, a: Array.from(args || []) });
    pending.add(p);
    const done = () => pending.delete(p);
    p.then(done, done);
    return p;
  }

  const windowEvents = new EventTarget();

  globalThis.__kit = {
    call,
    windowEvents,
    // The close is not held up: the page hears "closerequest", then its native calls finish.
    async closeRequest(reason) {
      const ev = new Event("closerequest");
      ev.reason = reason;
      try {
        windowEvents.dispatchEvent(ev);
      } catch (e) {
        console.error(String(e));
      }
      await Promise.allSettled([...pending]);
      return true;
    },
  };

  // The kit's script modules, reached by their bare names.
  const map = document.createElement("script");
  map.type = "importmap";
  map.textContent = JSON.stringify({
    imports: {
      "@sciter": "this://app/@kit/sciter.mjs",
      "@sys": "this://app/@kit/sys.mjs",
      "@shell": "this://app/@native/@shell.mjs",
    },
  });
  (document.head || document.documentElement).appendChild(map);

  // Debug mode: the page's console goes to the launcher's standard output.
  if (globalThis.__DEBUG) {
    const text = (args) =>
      args
        .map((a) => {
          if (typeof a === "string") return a;
          if (a instanceof Error) return String(a);
          try {
            return typeof a === "object" && a !== null ? JSON.stringify(a) : String(a);
          } catch (e) {
            return String(a);
          }
        })
        .join(" ");
    for (const [name, severity] of [["log", 0], ["info", 0], ["debug", 0], ["warn", 1], ["error", 2]]) {
      const original = console[name].bind(console);
      console[name] = (...args) => {
        original(...args);
        call("@kit", "log", [severity, text(args)]).catch(() => {});
      };
    }
  }

  const report = (err) => {
    if (typeof console.reportException === "function") console.reportException(err);
    else console.error(String(err));
  };
  window.addEventListener("error", (e) => report(e.error ?? e.message));
  window.addEventListener("unhandledrejection", (e) => report(e.reason));

  // Document parsed: the root element's window attributes size and show the window.
  document.addEventListener("DOMContentLoaded", () => {
    const root = document.documentElement;
    const attrs = {};
    for (const a of root.attributes) attrs[a.name] = a.value;
    if (attrs["window-icon"]) attrs["window-icon"] = new URL(attrs["window-icon"], document.baseURI).href;
    call("@kit", "root", [attrs, document.title]).catch(() => {});
  });

  // Window roles and system links.
  document.addEventListener("click", (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (!target) return;
    if (target.closest('[role="window-close"]')) {
      e.preventDefault();
      call("@kit", "close", [0]).catch(() => {});
      return;
    }
    const link = target.closest('a[target="@system"]');
    if (link) {
      e.preventDefault();
      call("@kit", "open", [link.href]).catch(() => {});
    }
  });
  document.addEventListener("mousedown", (e) => {
    const target = e.target instanceof Element ? e.target : null;
    if (!target || e.button !== 0) return;
    if (!target.closest('[role="window-caption"]')) return;
    if (target.closest("button, a, input, select, [role='window-close']")) return;
    call("@kit", "drag", [e.screenX, e.screenY]).catch(() => {});
  });
  // Access keys written as "!F5" answer to that function key.
  document.addEventListener("keydown", (e) => {
    if (!/^F\d+$/.test(e.key)) return;
    const el = document.querySelector(`[accesskey="!${e.key}"]`);
    if (el) {
      e.preventDefault();
      el.click();
    }
  });
})();
