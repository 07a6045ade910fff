// A fake browser window for resources/bridge.js: the script runs in a vm context whose global
// is the window, with a page address, a referrer, a session storage that can be made to throw,
// a fake clock, window messages, a fake shell interface with programmable answers and a fake
// fetch whose bodies are streamed block by block.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const DOMAIN = "halvi.example";
const SOURCE = fs.readFileSync(path.join(__dirname, "..", "..", "resources", "bridge.js"), "utf8");
const SCRIPT = new vm.Script(SOURCE.replaceAll("@PLATFORM_DOMAIN@", DOMAIN), { filename: "bridge.js" });

class FakeStorage {
  constructor() {
    this.items = new Map();
    this.broken = false; // every access throws, as a full or forbidden storage does
  }
  getItem(key) {
    if (this.broken) throw new Error("The operation is insecure.");
    return this.items.has(key) ? this.items.get(key) : null;
  }
  setItem(key, value) {
    if (this.broken) throw new Error("QuotaExceededError");
    this.items.set(key, String(value));
  }
}

class FakeClock {
  constructor(now = 1700000000000) {
    this.now = now;
  }
  advance(ms) {
    this.now += ms;
  }
}

function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// A window that is not the page's own (another frame or an opener): records what it is sent.
function otherWindow() {
  const w = { received: [] };
  w.postMessage = (data, targetOrigin) => w.received.push({ data: structuredClone(data), targetOrigin });
  return w;
}

// A streamed body: `blocks` of bytes, the clock advanced by `msPerBlock` before each one, and
// an optional `holdAt` block index where the stream waits until `release()` or an abort.
function body(blocks, { msPerBlock = 0, holdAt = -1 } = {}) {
  return { blocks, msPerBlock, holdAt, held: deferred(), reachedHold: deferred(), pulled: 0 };
}

function bytesOf(length, seed = 0) {
  const out = new Uint8Array(length);
  for (let i = 0; i < length; i++) out[i] = (i * 31 + seed + (i >> 8)) & 0xff;
  return out;
}

function split(bytes, size) {
  const out = [];
  for (let i = 0; i < bytes.length; i += size) out.push(bytes.subarray(i, i + size));
  return out;
}

function abortError() {
  return new DOMException("This operation was aborted", "AbortError");
}

// options:
//   url            the page's address
//   referrer       document.referrer
//   panelUrl       window.__HV_PANEL_URL (left unset when undefined)
//   inner          true for an inner frame (window.top is another window)
//   storage        a FakeStorage (shared between landings), or "throws" for a getter that throws
//   clock          a FakeClock (shared between landings)
//   shell          "core" (default), "internals", "none", or "throwing" (invoke throws)
//   answers        { command: value | function(args) } — a function may return a promise
//   routes         { url: { status, headers, body } } for the fake fetch; others answer 404
//   opaqueOrigin   the page's origin is "null"
function loadPage(options = {}) {
  const url = new URL(options.url || "https://app.halvi.example/app/pellor");
  const clock = options.clock || new FakeClock();
  const storage = options.storage || new FakeStorage();
  const answers = options.answers || {};
  const routes = options.routes || {};
  const listeners = [];
  let pendingDeliveries = 0;

  const page = {
    calls: [], // { cmd, args } as the shell received them (JSON round trip)
    posted: [], // { data, targetOrigin } posted to this window
    navigations: [], // addresses given to location.replace
    fetches: [], // { url, credentials, signal }
    clock,
    storage,
  };

  const win = {};
  win.window = win;
  win.self = win;
  win.top = options.inner ? otherWindow() : win;
  win.origin = options.opaqueOrigin ? "null" : url.origin;
  win.location = {
    href: url.href,
    origin: url.origin,
    pathname: url.pathname,
    replace(address) {
      page.navigations.push(String(address));
    },
  };
  win.document = { referrer: options.referrer || "" };
  if (storage === "throws") {
    Object.defineProperty(win, "sessionStorage", {
      get() {
        throw new Error("The operation is insecure.");
      },
    });
  } else {
    win.sessionStorage = storage;
  }
  win.addEventListener = (type, fn) => {
    if (type === "message") listeners.push(fn);
  };
  win.postMessage = (data, targetOrigin) => {
    page.posted.push({ data: structuredClone(data), targetOrigin });
    // Delivered later, as a browser does, to every listener of the window.
    pendingDeliveries++;
    setImmediate(() => {
      pendingDeliveries--;
      dispatch({ data: structuredClone(data), origin: win.origin, source: page.global });
    });
  };

  function invoke(cmd, args) {
    page.calls.push({ cmd, args: JSON.parse(JSON.stringify(args === undefined ? null : args)) });
    const answer = Object.prototype.hasOwnProperty.call(answers, cmd) ? answers[cmd] : null;
    try {
      return Promise.resolve(typeof answer === "function" ? answer(args) : answer);
    } catch (e) {
      return Promise.reject(e);
    }
  }
  const shell = options.shell || "core";
  if (shell === "core") win.__HALVI_SHELL__ = { core: { invoke }, event: {} };
  if (shell === "internals") win.__HALVI_SHELL_INTERNALS__ = { invoke };
  if (shell === "throwing") {
    win.__HALVI_SHELL__ = {
      core: {
        invoke(cmd) {
          page.calls.push({ cmd });
          throw new Error("channel closed");
        },
      },
    };
  }

  win.fetch = (address, init = {}) => {
    page.fetches.push({ url: String(address), credentials: init.credentials, signal: init.signal });
    const route = routes[String(address)] || { status: 404, body: body([]) };
    const signal = init.signal;
    if (signal && signal.aborted) return Promise.reject(abortError());
    const source = route.body || body([]);
    let next = 0;
    const stream = new ReadableStream({
      start(controller) {
        if (signal) signal.addEventListener("abort", () => controller.error(abortError()));
      },
      async pull(controller) {
        if (next === source.holdAt) {
          source.reachedHold.resolve();
          await source.held.promise;
        }
        if (next >= source.blocks.length) {
          controller.close();
          return;
        }
        clock.advance(source.msPerBlock);
        source.pulled++;
        controller.enqueue(source.blocks[next++]);
      },
    }, { highWaterMark: 0 }); // pulled only when the page reads, so the clock moves with the reads
    const status = route.status || 200;
    return Promise.resolve({
      ok: status >= 200 && status < 300,
      status,
      headers: new Headers(route.headers || {}),
      body: route.noBody ? null : stream,
    });
  };

  function dispatch(event) {
    for (const fn of listeners.slice()) fn(event);
  }

  const context = vm.createContext(win);
  vm.runInContext(
    "Date.now = function () { return __clock.now; };",
    Object.assign(context, { __clock: clock })
  );
  Object.assign(win, {
    URL,
    URLSearchParams,
    Headers,
    ReadableStream,
    AbortController,
    DOMException,
    btoa,
    structuredClone,
  });
  if (options.panelUrl !== undefined) win.__HV_PANEL_URL = options.panelUrl;

  page.window = win;
  // The window as the script sees it: the context's global, not the object it was made from.
  page.global = vm.runInContext("globalThis", context);
  page.listeners = listeners;
  page.run = () => SCRIPT.runInContext(context);
  // Sends a window message to the page, as a frame or the page itself would.
  page.send = (data, from = {}) =>
    dispatch({ data, origin: "origin" in from ? from.origin : win.origin, source: "source" in from ? from.source : page.global });
  page.callsOf = (cmd) => page.calls.filter((c) => c.cmd === cmd);
  page.replies = () => page.posted.map((p) => p.data).filter((d) => d && d.halviOrvimReply === 1);
  // Waits until every promise chain that can move has moved and every posted message is in.
  page.settle = async () => {
    do {
      await new Promise((resolve) => setImmediate(resolve));
    } while (pendingDeliveries > 0);
  };

  page.run();
  return page;
}

module.exports = { DOMAIN, FakeClock, FakeStorage, body, bytesOf, deferred, loadPage, otherWindow, split };
