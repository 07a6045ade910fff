// The shell's page-side bridge, run at the start of every document in the main frame (the web
// view may run it in inner frames too). Three independent blocks, each in its own scope:
// the speech bridge, the scope guard and the catalogue bridge. None of them may ever break the
// page: every failure stays inside its block.

// Speech bridge: answers the platform's "halvi.tts." window messages with native speech.
(function () {
  "use strict";
  var PLATFORM_DOMAIN = "@PLATFORM_DOMAIN@".toLowerCase();
  var TEXT_LIMIT = 400; // UTF-16 code units
  var DEFAULT_LANG = "fa-IR";
  var DEFAULT_RATE = 1.0;

  try {
    if (window.__HALVI_DESKTOP_BRIDGE_INSTALLED__) return;
    window.__HALVI_DESKTOP_BRIDGE_INSTALLED__ = true;
    window.__HALVI_DESKTOP__ = true;
  } catch (e) {
    return;
  }

  var probed = false;
  var available = false;

  function isPromise(value) {
    return !!value && typeof value.then === "function";
  }

  // The shell's promise, or nothing when there is no shell interface or the call throws.
  function call(cmd, args) {
    try {
      var shell = window.__HALVI_SHELL__;
      if (!shell || !shell.core || typeof shell.core.invoke !== "function") return undefined;
      return shell.core.invoke(cmd, args);
    } catch (e) {
      return undefined;
    }
  }

  // Answers and failures of speak and stop are of no interest.
  function callQuietly(cmd, args) {
    var p = call(cmd, args);
    if (isPromise(p)) p.then(null, function () {});
  }

  // The first probe's outcome stays for the document: a failed probe is never repeated.
  function probe() {
    if (probed) return Promise.resolve(available);
    probed = true;
    var p = call("tts_available", {});
    if (!isPromise(p)) {
      available = false;
      return Promise.resolve(false);
    }
    return Promise.resolve(p).then(
      function (answer) {
        available = !!answer;
        return available;
      },
      function () {
        available = false;
        return false;
      }
    );
  }

  function ownOrigin() {
    try {
      if (typeof window.origin === "string") return window.origin;
      return window.location.origin;
    } catch (e) {
      return undefined;
    }
  }

  function isTrustedOrigin(origin) {
    if (typeof origin !== "string") return false;
    if (origin === ownOrigin()) return true;
    var host;
    try {
      host = new URL(origin).hostname.toLowerCase();
    } catch (e) {
      return false;
    }
    if (host === PLATFORM_DOMAIN) return true;
    var suffix = "." + PLATFORM_DOMAIN;
    if (host.slice(-suffix.length) === suffix) return true;
    return host === "localhost" || host === "127.0.0.1";
  }

  function cutText(text) {
    var cut = text.slice(0, TEXT_LIMIT);
    // A cut through a surrogate pair would leave half a character, which no JSON reader accepts.
    var last = cut.charCodeAt(cut.length - 1);
    if (cut.length === TEXT_LIMIT && last >= 0xd800 && last <= 0xdbff) cut = cut.slice(0, -1);
    return cut.trim();
  }

  function speak(data) {
    var text = typeof data.text === "string" ? cutText(data.text) : "";
    if (!text) return;
    var lang = typeof data.lang === "string" ? data.lang : DEFAULT_LANG;
    var rate = data.rate;
    if (typeof rate !== "number" || !(rate > 0 && rate <= 2)) rate = DEFAULT_RATE;
    probe().then(function (ok) {
      if (ok) callQuietly("tts_speak", { text: text, lang: lang, rate: rate });
    });
  }

  function stop() {
    // A stop never starts a probe.
    if (available) callQuietly("tts_stop", {});
  }

  function ping(event) {
    var source = event.source;
    var origin = event.origin;
    probe().then(function (ok) {
      if (!ok) return;
      try {
        (source || window).postMessage({ type: "halvi.tts.pong" }, origin === "null" ? "*" : origin);
      } catch (e) {
        // The sender is gone or its origin changed: nobody to answer.
      }
    });
  }

  window.addEventListener("message", function (event) {
    try {
      var data = event.data;
      if (!data || (typeof data !== "object" && typeof data !== "function")) return;
      var type = data.type;
      if (typeof type !== "string" || type.indexOf("halvi.tts.") !== 0) return;
      if (!isTrustedOrigin(event.origin)) return;
      if (type === "halvi.tts.speak") speak(data);
      else if (type === "halvi.tts.stop") stop();
      else if (type === "halvi.tts.ping") ping(event);
    } catch (e) {
      // A message of any shape must not disturb the page.
    }
  });
})();

// Scope guard: keeps the main frame on its own panel and sends it back to its start address when
// it lands on the platform's launcher entry page, with a bounce limit.
(function () {
  "use strict";
  var SIGNIN_PARAMS = ["auth", "next", "redirect", "share", "halvi_sso", "signin", "login", "ticket"];
  var LAUNCHER_PATHS = ["/", "/index.html", "/index.htm", "/home", ""];
  var BROWSER_PANEL = "/app/browser";
  var BOUNCE_KEY = "halvi.scope.bounce";
  var BOUNCE_WINDOW_MS = 15000;
  var BOUNCE_LIMIT = 3;
  var COUNTER_LIMIT = 2;

  function isLauncherPath(path) {
    return LAUNCHER_PATHS.indexOf(path) !== -1;
  }

  // Scheme, host and port; URL's own origin is "null" for every non-web scheme.
  function sameOrigin(a, b) {
    return a.protocol === b.protocol && a.host === b.host;
  }

  // The address to return to, or "" to leave the window alone. No side effects.
  function scopeTarget(startAddress, currentAddress, referrer) {
    var start, here;
    try {
      start = new URL(String(startAddress));
      here = new URL(String(currentAddress));
    } catch (e) {
      return "";
    }
    if (!sameOrigin(start, here)) return "";
    var panel = /^\/app\/([^\/]+)/.exec(start.pathname);
    if (!panel) return "";
    var ownPath = "/app/" + panel[1];
    if (ownPath === BROWSER_PANEL) return "";
    if (here.pathname === ownPath || here.pathname.indexOf(ownPath + "/") === 0) return "";
    for (var i = 0; i < SIGNIN_PARAMS.length; i++) {
      if (here.searchParams.has(SIGNIN_PARAMS[i])) return "";
    }
    if (isLauncherPath(here.pathname)) return start.href;
    if (referrer) {
      try {
        var from = new URL(String(referrer));
        if (sameOrigin(from, start) && isLauncherPath(from.pathname)) return start.href;
      } catch (e) {
        // An unreadable referrer says nothing.
      }
    }
    return "";
  }

  // The bounce count of the session, or a throw when session storage cannot be used.
  function bounceAndRecord(target) {
    var storage = window.sessionStorage;
    var stored = storage.getItem(BOUNCE_KEY);
    var now = Date.now();
    var n = 0;
    if (stored) {
      var record = JSON.parse(stored);
      if (record && typeof record === "object" && typeof record.t === "number" &&
          now - record.t < BOUNCE_WINDOW_MS && typeof record.n === "number") {
        n = record.n | 0;
      }
    }
    if (n >= BOUNCE_LIMIT) return;
    storage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
    window.location.replace(target);
  }

  // Without session storage the count travels in the address itself.
  function bounceByCounter(currentAddress, target) {
    try {
      var found = /[?&]hvb=(\d*)/.exec(currentAddress);
      var seen = found && found[1] ? parseInt(found[1], 10) : 0;
      if (seen >= COUNTER_LIMIT) return;
      var next = new URL(target);
      next.searchParams.set("hvb", String(seen + 1));
      window.location.replace(next.href);
    } catch (e) {
      // Nothing more to try.
    }
  }

  try {
    if (window.__HV_SCOPE_GUARD__) return;
    window.__HV_SCOPE_GUARD__ = true;
    window.__hvScopeTarget = scopeTarget;
    if (window.top !== window.self) return;
    var startAddress = window.__HV_PANEL_URL;
    if (typeof startAddress !== "string" || !startAddress) return;
    var currentAddress = String(window.location.href);
    var referrer = "";
    try {
      referrer = String(window.document.referrer || "");
    } catch (e) {
      referrer = "";
    }
    var target = scopeTarget(startAddress, currentAddress, referrer);
    if (!target) return;
    try {
      bounceAndRecord(target);
    } catch (e) {
      bounceByCounter(currentAddress, target);
    }
  } catch (e) {
    // The guard never breaks a page.
  }
})();

// Catalogue bridge: on the application catalogue's page only, downloads installers with the
// page's own fetch and hands them to the shell in base64 chunks, and lists and starts the
// maker's installed programs.
(function () {
  "use strict";
  var PLATFORM_DOMAIN = "@PLATFORM_DOMAIN@";
  var CATALOGUE_PATH = "/app/orvim-desktop";
  var PROGRESS_INTERVAL_MS = 500;
  var FLUSH_BYTES = 2097152;
  var BASE64_PIECE = 32768;
  var SIZE_TOLERANCE = 4096;

  var pageOrigin;
  // key (as an object key) -> job record; the running job and the waiting ones.
  var jobs = new Map();
  // Jobs run one after another: the shell has one catalogue download slot.
  var waiting = [];
  var running = false;

  function escapeRegExp(text) {
    return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  }
  var HALVI_ADDRESS = new RegExp("^https://([a-z0-9-]+\\.)*" + escapeRegExp(PLATFORM_DOMAIN) + "/", "i");

  function call(cmd, args) {
    try {
      var shell = window.__HALVI_SHELL__;
      if (shell && shell.core && typeof shell.core.invoke === "function") {
        return Promise.resolve(shell.core.invoke(cmd, args || {}));
      }
      var internals = window.__HALVI_SHELL_INTERNALS__;
      if (internals && typeof internals.invoke === "function") {
        return Promise.resolve(internals.invoke(cmd, args || {}));
      }
      return Promise.reject(new Error("no shell"));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function reply(fields) {
    var message = { halviOrvimReply: 1 };
    for (var name in fields) message[name] = fields[name];
    try {
      window.postMessage(message, pageOrigin);
    } catch (e) {
      // The page is going away.
    }
  }

  // The error's message, or the rejection value as text (a command's error is a plain string).
  function reasonOf(error) {
    try {
      if (error && typeof error === "object" && typeof error.message === "string") return error.message;
      return String(error);
    } catch (e) {
      return "error";
    }
  }

  function keyOf(key) {
    return String(key);
  }

  function dropJob(job) {
    if (jobs.get(job.id) === job) jobs.delete(job.id);
  }

  function listInstalled(m) {
    call("halvi_orvim_installed", {}).then(
      function (apps) {
        reply({ op: "installed", id: m.id, apps: apps || [] });
      },
      function () {
        reply({ op: "installed", id: m.id, apps: [] });
      }
    );
  }

  function launch(m) {
    var path = m.path == null ? "" : String(m.path);
    call("halvi_orvim_launch", { path: path }).then(
      function () {
        reply({ op: "launched", id: m.id });
      },
      function (error) {
        reply({ op: "launched", id: m.id, error: reasonOf(error) });
      }
    );
  }

  function cancel(m) {
    var job = jobs.get(keyOf(m.key));
    if (!job) return;
    job.cancelled = true;
    var at = waiting.indexOf(job);
    if (at !== -1) {
      // Never started: nothing of it is in the shell's slot, which may hold another job's file.
      waiting.splice(at, 1);
      dropJob(job);
      reply({ op: "state", key: job.key, state: "cancelled", reason: "cancelled" });
      return;
    }
    if (job.controller) {
      try {
        job.controller.abort();
      } catch (e) {
        // The download stops at its next read anyway.
      }
    }
  }

  function resolveAddress(raw) {
    try {
      return new URL(raw, window.location.href).href;
    } catch (e) {
      return raw;
    }
  }

  function fileNameOf(address, key) {
    var beforeQuery = address.split("?")[0];
    var segment = beforeQuery.slice(beforeQuery.lastIndexOf("/") + 1);
    return segment ? decodeURIComponent(segment) : keyOf(key) + ".exe";
  }

  function install(m) {
    var key = m.key;
    var address = resolveAddress(m.url == null ? "" : String(m.url));
    if (!HALVI_ADDRESS.test(address)) {
      reply({ op: "state", key: key, state: "failed", reason: "not a Halvi address" });
      return;
    }
    var filename;
    try {
      filename = fileNameOf(address, key);
    } catch (e) {
      // Malformed percent-encoding: the page must still hear how its request ended.
      reply({ op: "state", key: key, state: "failed", reason: reasonOf(e) });
      return;
    }
    var job = {
      id: keyOf(key),
      key: key,
      request: m,
      address: address,
      filename: filename,
      cancelled: false,
      controller: typeof AbortController === "function" ? new AbortController() : null,
    };
    jobs.set(job.id, job);
    waiting.push(job);
    runNext();
  }

  function runNext() {
    if (running || waiting.length === 0) return;
    var job = waiting.shift();
    running = true;
    runJob(job).then(finished, finished);
    function finished() {
      running = false;
      runNext();
    }
  }

  function toBase64(bytes) {
    var pieces = [];
    for (var i = 0; i < bytes.length; i += BASE64_PIECE) {
      pieces.push(String.fromCharCode.apply(null, bytes.subarray(i, i + BASE64_PIECE)));
    }
    return btoa(pieces.join(""));
  }

  // Reads the body into the shell, flushing every 2 MiB; answers the bytes received. The first
  // progress interval counts from the moment the fetch answered.
  async function download(job, response, total, answeredAt) {
    var reader = response.body.getReader();
    var received = 0;
    var blocks = [];
    var buffered = 0;
    var lastTime = answeredAt;
    var lastReceived = 0;

    async function flush() {
      if (buffered === 0) return;
      var bytes = new Uint8Array(buffered);
      var offset = 0;
      for (var i = 0; i < blocks.length; i++) {
        bytes.set(blocks[i], offset);
        offset += blocks[i].length;
      }
      blocks = [];
      buffered = 0;
      await call("halvi_orvim_chunk", { data: toBase64(bytes) });
    }

    for (;;) {
      var step = await reader.read();
      if (job.cancelled) throw new Error("cancelled");
      if (step.done) {
        await flush();
        return received;
      }
      var block = step.value;
      blocks.push(block);
      buffered += block.length;
      received += block.length;
      var now = Date.now();
      var elapsed = now - lastTime;
      if (elapsed >= PROGRESS_INTERVAL_MS) {
        var rate = ((received - lastReceived) * 1000) / elapsed;
        reply({ op: "progress", key: job.key, received: received, total: total, rate: rate });
        lastTime = now;
        lastReceived = received;
      }
      if (buffered >= FLUSH_BYTES) await flush();
    }
  }

  // The length of the bytes the body will yield, or 0: a compressed reply's content-length
  // counts the compressed bytes, not the ones read.
  function bodyLength(response) {
    if (response.headers.get("content-encoding")) return 0;
    var length = Number(response.headers.get("content-length"));
    return length > 0 ? length : 0;
  }

  async function runJob(job) {
    var m = job.request;
    reply({ op: "state", key: job.key, state: "downloading" });
    try {
      var options = { credentials: "include" };
      if (job.controller) options.signal = job.controller.signal;
      var response = await fetch(job.address, options);
      var answeredAt = Date.now();
      if (!response.ok || !response.body) throw new Error("download " + response.status);
      var length = bodyLength(response);
      var total = length || (m.size ? m.size : 0);
      // The shell checks the bytes received against this total exactly: only a true length goes.
      await call("halvi_orvim_begin", { filename: job.filename, total: length || null });
      var received = await download(job, response, total, answeredAt);
      reply({ op: "progress", key: job.key, received: received, total: total || received, rate: 0 });
      reply({ op: "state", key: job.key, state: "verifying" });
      if (m.size && Math.abs(received - Number(m.size)) > SIZE_TOLERANCE) {
        throw new Error("size differs from the catalogue");
      }
      reply({ op: "state", key: job.key, state: "installing" });
      var kind = m.kind == null || m.kind === "" ? null : m.kind;
      var answer = await call("halvi_orvim_install", { kind: kind });
      dropJob(job);
      if (answer && answer.exit === 0) {
        reply({ op: "state", key: job.key, state: "installed", path: answer.path == null ? "" : answer.path });
      } else {
        var code = answer && answer.exit != null ? answer.exit : "?";
        reply({ op: "state", key: job.key, state: "failed", reason: "installer exit " + code });
      }
    } catch (error) {
      var cancelled = job.cancelled;
      dropJob(job);
      call("halvi_orvim_cancel", {}).then(null, function () {});
      reply({ op: "state", key: job.key, state: cancelled ? "cancelled" : "failed", reason: reasonOf(error) });
    }
  }

  function onMessage(event) {
    try {
      if (event.source !== window) return;
      var m = event.data;
      if (!m || typeof m !== "object" || m.halviOrvim !== 1) return;
      switch (m.op) {
        case "hello":
          reply({ op: "hello", ok: true });
          break;
        case "installed":
          listInstalled(m);
          break;
        case "launch":
          launch(m);
          break;
        case "cancel":
          cancel(m);
          break;
        case "install":
          install(m);
          break;
        default:
          break;
      }
    } catch (e) {
      // A message of any shape must not disturb the page.
    }
  }

  try {
    var path = window.location.pathname;
    if (path !== CATALOGUE_PATH && path.indexOf(CATALOGUE_PATH + "/") !== 0) return;
    if (!window.__HALVI_SHELL__ && !window.__HALVI_SHELL_INTERNALS__) return;
    pageOrigin = window.location.origin;
    window.addEventListener("message", onMessage);
    reply({ op: "hello", ok: true });
  } catch (e) {
    // Without the catalogue bridge the page keeps its own behaviour.
  }
})();
