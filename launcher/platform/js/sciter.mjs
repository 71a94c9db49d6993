// The kit's "@sciter" module: element lookup, text codecs, the Window object, signals and element building.

export function $(selector, root = document) {
  return root.querySelector(selector);
}

export function $$(selector, root = document) {
  return Array.from(root.querySelectorAll(selector));
}

export function decode(bytes, encoding = "utf-8") {
  return new TextDecoder(encoding).decode(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);
}

export function encode(text) {
  return new TextEncoder().encode(text);
}

// A value that tells its subscribers when it changes (set first, then told, in this order).
export function signal(initial) {
  let value = initial;
  const subscribers = new Set();
  return {
    get value() {
      return value;
    },
    set value(v) {
      value = v;
      for (const fn of [...subscribers]) fn(v);
    },
    subscribe(fn) {
      subscribers.add(fn);
      return () => subscribers.delete(fn);
    },
  };
}

// Builds an element: h("button", {class: "x", onclick: f}, "text", child, ...).
export function h(tag, props, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(props || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k.startsWith("on") && typeof v === "function") el.addEventListener(k.slice(2), v);
    else if (k === "class") el.className = v;
    else if (k in el && typeof v !== "string") el[k] = v;
    else el.setAttribute(k, v === true ? "" : String(v));
  }
  for (const c of children.flat(Infinity)) {
    if (c === null || c === undefined || c === false) continue;
    el.append(c instanceof Node ? c : String(c));
  }
  return el;
}

function showModal(spec) {
  return new Promise((resolve) => {
    const overlay = document.createElement("div");
    overlay.setAttribute("role", "dialog");
    overlay.className = "kit-modal";
    overlay.style.cssText =
      "position:fixed;inset:0;z-index:2147483647;display:flex;align-items:center;justify-content:center;" +
      "background:rgba(0,0,0,0.35);font:14px sans-serif";
    const box = document.createElement("div");
    box.style.cssText =
      "max-width:85%;max-height:80%;overflow:auto;background:#fff;color:#000;border-radius:6px;" +
      "box-shadow:0 4px 16px rgba(0,0,0,.5);padding:14px 16px;display:flex;flex-direction:column;gap:12px";
    const text = document.createElement("div");
    text.className = "kit-modal-text";
    text.style.cssText = "white-space:pre-wrap;word-break:break-all";
    if (spec instanceof Node) text.append(spec);
    else text.textContent = String(spec && typeof spec === "object" && "alert" in spec ? spec.alert : spec);
    const ok = document.createElement("button");
    ok.textContent = "OK";
    ok.className = "kit-modal-ok";
    ok.style.cssText = "align-self:flex-end;min-width:72px;height:28px";
    const close = () => {
      overlay.remove();
      resolve("");
    };
    ok.addEventListener("click", close);
    overlay.addEventListener("keydown", (e) => {
      if (e.key === "Enter" || e.key === "Escape") close();
    });
    box.append(text, ok);
    overlay.append(box);
    document.body.append(overlay);
    ok.focus();
  });
}

const thisWindow = {
  on(event, fn) {
    globalThis.__kit.windowEvents.addEventListener(event, fn);
    return this;
  },
  addEventListener(event, fn) {
    globalThis.__kit.windowEvents.addEventListener(event, fn);
  },
  // A modal box over the window; resolves when it is closed.
  modal(spec) {
    return showModal(spec);
  },
  load(url) {
    location.assign(String(url));
  },
  close() {
    return globalThis.__kit.call("@kit", "close", [1]);
  },
};

export const Window = { this: thisWindow };
