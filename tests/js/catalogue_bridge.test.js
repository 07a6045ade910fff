// The catalogue bridge: where it runs, the message filter, the installed list and launch, and
// install jobs from the address test through the chunked download to the installer's answer.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { body, bytesOf, deferred, loadPage, otherWindow, split } = require("./fake_window.js");

const CATALOGUE = "https://app.halvi.example/app/orvim-desktop";
const MiB = 1024 * 1024;
const FILE = "https://dl.halvi.example/files/setup.exe";

const installed = { halvi_orvim_install: { exit: 0, path: "C:\\Programs\\X\\x.exe" } };

function catalogue(options = {}) {
  return loadPage({ url: CATALOGUE, ...options, answers: { ...installed, ...(options.answers || {}) } });
}

function route(bytes, { headers, msPerBlock = 0, block = 64 * 1024, holdAt } = {}) {
  return {
    status: 200,
    headers: headers === undefined ? { "content-length": String(bytes.length) } : headers,
    body: body(split(bytes, block), { msPerBlock, holdAt }),
  };
}

function install(page, fields) {
  page.send({ halviOrvim: 1, op: "install", key: "k1", url: FILE, ...fields });
}

// The replies for one key, each without the reply mark and the key.
function repliesOf(page, key = "k1") {
  return page
    .replies()
    .filter((r) => r.key === key)
    .map(({ halviOrvimReply, key: _, ...rest }) => rest);
}

function states(page, key = "k1") {
  return repliesOf(page, key)
    .filter((r) => r.op === "state")
    .map((r) => (r.reason === undefined ? r.state : r.state + ": " + r.reason));
}

function chunkBytes(page) {
  return page.callsOf("halvi_orvim_chunk").map((c) => new Uint8Array(Buffer.from(c.args.data, "base64")));
}

test("the bridge starts on the catalogue page and below it only, and only with a shell", async () => {
  const cases = [
    { url: CATALOGUE, runs: true },
    { url: CATALOGUE + "/", runs: true },
    { url: CATALOGUE + "/apps/x?y=1", runs: true },
    { url: CATALOGUE + "x", runs: false },
    { url: "https://app.halvi.example/app/pellor", runs: false },
    { url: CATALOGUE, shell: "none", runs: false },
    { url: CATALOGUE, shell: "internals", runs: true },
  ];
  for (const c of cases) {
    const page = loadPage({ url: c.url, shell: c.shell, routes: { [FILE]: route(bytesOf(10)) }, answers: installed });
    await page.settle();
    const hello = { data: { halviOrvimReply: 1, op: "hello", ok: true }, targetOrigin: "https://app.halvi.example" };
    assert.deepEqual(page.posted, c.runs ? [hello] : [], c.url);
    install(page);
    await page.settle();
    // hello, then downloading, the final progress, verifying, installing and installed.
    assert.equal(page.replies().length, c.runs ? 6 : 0, c.url);
  }
});

test("only the page's own messages with halviOrvim 1 are answered", async () => {
  const page = catalogue();
  await page.settle();
  page.posted.length = 0;
  const ignored = [
    [{ halviOrvim: "1", op: "hello" }, {}],
    [{ halviOrvim: true, op: "hello" }, {}],
    [{ halviOrvim: 1, op: "hello" }, { source: otherWindow() }],
    [{ halviOrvim: 1, op: "hello" }, { source: null }],
    [{ halviOrvim: 1, op: "unknown" }, {}],
    [{ halviOrvim: 1 }, {}],
    [null, {}],
    ["halviOrvim", {}],
    [{ halviOrvimReply: 1, op: "hello" }, {}],
  ];
  for (const [data, from] of ignored) page.send(data, from);
  await page.settle();
  assert.deepEqual(page.posted, []);
  assert.deepEqual(page.calls, []);
  page.send({ halviOrvim: 1, op: "hello" });
  await page.settle();
  assert.deepEqual(page.replies(), [{ halviOrvimReply: 1, op: "hello", ok: true }]);
});

test("installed passes the list on, or an empty one", async () => {
  const apps = [{ name: "X", path: "C:\\x.exe" }];
  const cases = [
    { answer: apps, apps },
    { answer: null, apps: [] },
    { answer: () => Promise.reject("worker"), apps: [] },
  ];
  for (const c of cases) {
    const page = catalogue({ answers: { halvi_orvim_installed: c.answer } });
    page.send({ halviOrvim: 1, op: "installed", id: 7 });
    await page.settle();
    assert.deepEqual(page.replies().slice(1), [{ halviOrvimReply: 1, op: "installed", id: 7, apps: c.apps }]);
  }
});

test("launch answers launched, with the failure's text", async () => {
  const cases = [
    { path: "C:\\x.exe", answer: null, sent: "C:\\x.exe", reply: { op: "launched", id: 3 } },
    { path: undefined, answer: null, sent: "", reply: { op: "launched", id: 3 } },
    { path: "C:\\y.exe", answer: () => Promise.reject("program not found"), sent: "C:\\y.exe",
      reply: { op: "launched", id: 3, error: "program not found" } },
  ];
  for (const c of cases) {
    const page = catalogue({ answers: { halvi_orvim_launch: c.answer } });
    page.send({ halviOrvim: 1, op: "launch", id: 3, path: c.path });
    await page.settle();
    assert.deepEqual(page.callsOf("halvi_orvim_launch").map((x) => x.args), [{ path: c.sent }]);
    assert.deepEqual(page.replies().slice(1), [{ halviOrvimReply: 1, ...c.reply }]);
  }
});

test("install addresses outside the platform fail at once, without a download", async () => {
  const bad = [
    "https://evil.example/setup.exe",
    "http://dl.halvi.example/setup.exe",
    "https://halvi.example.evil.com/setup.exe",
    "https://evilhalvi.example/setup.exe",
    "https://dl.halvi.example:8443/setup.exe",
    "https://dl_x.halvi.example/setup.exe",
    "javascript:alert(1)",
  ];
  for (const url of bad) {
    const page = catalogue();
    install(page, { url });
    await page.settle();
    assert.deepEqual(states(page), ["failed: not a Halvi address"], url);
    assert.deepEqual(page.fetches, [], url);
    assert.deepEqual(page.calls, [], url);
  }
});

test("the file name comes from the address's last segment, or the key", async () => {
  const cases = [
    { url: FILE, fetched: FILE, name: "setup.exe" },
    { url: "/files/rel.msi?v=2", fetched: "https://app.halvi.example/files/rel.msi?v=2", name: "rel.msi" },
    { url: "HTTPS://CDN.Halvi.Example/a/My%20Setup%20(2).exe", fetched: "https://cdn.halvi.example/a/My%20Setup%20(2).exe", name: "My Setup (2).exe" },
    { url: "https://halvi.example/pkg/", fetched: "https://halvi.example/pkg/", name: "k1.exe" },
    { url: "https://halvi.example/pkg/?name=x.exe", fetched: "https://halvi.example/pkg/?name=x.exe", name: "k1.exe" },
  ];
  for (const c of cases) {
    const page = catalogue({ routes: { [c.fetched]: route(bytesOf(10)) } });
    install(page, { url: c.url });
    await page.settle();
    assert.deepEqual(page.fetches.map((f) => [f.url, f.credentials]), [[c.fetched, "include"]], c.url);
    assert.deepEqual(page.callsOf("halvi_orvim_begin").map((x) => x.args), [{ filename: c.name, total: 10 }], c.url);
  }
});

test("a malformed percent-encoding fails the request and leaves no job behind", async () => {
  const page = catalogue({ routes: { [FILE]: route(bytesOf(10)) } });
  install(page, { url: "https://dl.halvi.example/bad%E0%A4%A.exe" });
  await page.settle();
  const failed = states(page);
  assert.equal(failed.length, 1);
  assert.match(failed[0], /^failed: URI/);
  assert.deepEqual(page.calls, []);
  // The next job runs: nothing waits for the failed one.
  install(page, { key: "k2" });
  await page.settle();
  assert.deepEqual(states(page, "k2"), ["downloading", "verifying", "installing", "installed"]);
});

test("a 5 MiB download goes to the shell in order, in chunks of at least 2 MiB, with progress", async () => {
  const bytes = bytesOf(5 * MiB, 7);
  const page = catalogue({ routes: { [FILE]: route(bytes, { msPerBlock: 100 }) } });
  install(page, { kind: "exe" });
  await page.settle();

  const chunks = chunkBytes(page);
  assert.ok(chunks.length >= 2);
  chunks.slice(0, -1).forEach((c) => assert.ok(c.length >= 2 * MiB, String(c.length)));
  assert.ok(chunks.every((c) => c.length <= 2 * MiB + 64 * 1024));
  assert.deepEqual(Buffer.concat(chunks), Buffer.from(bytes));

  assert.deepEqual(page.calls.map((c) => c.cmd), [
    "halvi_orvim_begin",
    ...chunks.map(() => "halvi_orvim_chunk"),
    "halvi_orvim_install",
  ]);
  assert.deepEqual(page.callsOf("halvi_orvim_begin")[0].args, { filename: "setup.exe", total: 5 * MiB });
  assert.deepEqual(page.callsOf("halvi_orvim_install")[0].args, { kind: "exe" });

  const replies = repliesOf(page);
  const progress = replies.filter((r) => r.op === "progress");
  // 64 KiB every 100 ms: a progress reply every fifth block, at 5 blocks per 500 ms.
  assert.deepEqual(progress[0], { op: "progress", received: 5 * 64 * 1024, total: 5 * MiB, rate: (5 * 64 * 1024 * 1000) / 500 });
  assert.equal(progress.length, 80 / 5 + 1);
  assert.deepEqual(replies.slice(-4), [
    { op: "progress", received: 5 * MiB, total: 5 * MiB, rate: 0 },
    { op: "state", state: "verifying" },
    { op: "state", state: "installing" },
    { op: "state", state: "installed", path: "C:\\Programs\\X\\x.exe" },
  ]);
  assert.deepEqual(replies[0], { op: "state", state: "downloading" });
  assert.deepEqual(page.callsOf("halvi_orvim_cancel"), []);
});

test("no progress reply comes sooner than 500 ms after the last", async () => {
  const page = catalogue({ routes: { [FILE]: route(bytesOf(20 * 1000), { block: 1000, msPerBlock: 120 }) } });
  install(page);
  await page.settle();
  const progress = repliesOf(page).filter((r) => r.op === "progress" && r.rate !== 0);
  // Blocks at 120, 240, ... ms: replies at 600, 1200, 1800 and 2400 ms (5 blocks each).
  const rate = (5000 * 1000) / 600;
  assert.deepEqual(progress.map((p) => [p.received, p.rate]), [[5000, rate], [10000, rate], [15000, rate], [20000, rate]]);
});

// "during" is the total of the progress replies while reading, "shown" the one of the last.
test("the catalogue's size is checked with a 4,096-byte tolerance; only a true length is the shell's total", async () => {
  const length = 100000;
  const ok = ["downloading", "verifying", "installing", "installed"];
  const cases = [
    { name: "size 4,096 over", size: length + 4096, during: length, states: ok },
    { name: "size 4,096 under", size: length - 4096, during: length, states: ok },
    { name: "size 4,097 over", size: length + 4097, during: length, states: ["downloading", "verifying", "failed: size differs from the catalogue"], cancels: 1 },
    { name: "size 4,097 under", size: length - 4097, during: length, states: ["downloading", "verifying", "failed: size differs from the catalogue"], cancels: 1 },
    { name: "no length, size shown", size: length + 10, headers: {}, total: null, during: length + 10, shown: length + 10, states: ok },
    { name: "no length, no size", headers: {}, total: null, during: 0, shown: length, states: ok },
    { name: "length 0, size shown", size: length + 10, headers: { "content-length": "0" }, total: null, during: length + 10, shown: length + 10, states: ok },
    { name: "compressed reply, size shown", size: length + 10, headers: { "content-length": "40000", "content-encoding": "gzip" }, total: null,
      during: length + 10, shown: length + 10, states: ok },
    { name: "compressed reply, no size", headers: { "content-length": "40000", "content-encoding": "gzip" }, total: null, during: 0, shown: length,
      states: ok },
  ];
  for (const c of cases) {
    // Two blocks 300 ms apart: one progress reply while reading.
    const page = catalogue({ routes: { [FILE]: route(bytesOf(length), { headers: c.headers, msPerBlock: 300 }) } });
    install(page, { size: c.size });
    await page.settle();
    assert.deepEqual(states(page), c.states, c.name);
    const total = c.total === undefined ? length : c.total;
    assert.deepEqual(page.callsOf("halvi_orvim_begin")[0].args, { filename: "setup.exe", total }, c.name);
    const progress = repliesOf(page).filter((r) => r.op === "progress");
    const reading = progress.slice(0, -1);
    assert.ok(reading.length >= 1, c.name);
    assert.deepEqual(reading.map((r) => r.total), reading.map(() => c.during), c.name);
    assert.deepEqual(progress.pop(), { op: "progress", received: length, total: c.shown || length, rate: 0 }, c.name);
    assert.equal(page.callsOf("halvi_orvim_cancel").length, c.cancels || 0, c.name);
    assert.equal(page.callsOf("halvi_orvim_install").length, c.cancels ? 0 : 1, c.name);
  }
});

test("failures before the installer answered hand the partial file to cancel", async () => {
  const reject = (text) => () => Promise.reject(text);
  const cases = [
    { name: "404", routes: { [FILE]: { status: 404, body: body([]) } }, state: "failed: download 404" },
    { name: "no body", routes: { [FILE]: { status: 200, noBody: true } }, state: "failed: download 200" },
    { name: "begin refused", answers: { halvi_orvim_begin: reject("unsupported installer kind") }, state: "failed: unsupported installer kind" },
    { name: "chunk refused", answers: { halvi_orvim_chunk: reject("no download in progress") }, state: "failed: no download in progress" },
    { name: "install refused", answers: { halvi_orvim_install: reject("incomplete download") }, state: "failed: incomplete download" },
    { name: "cancel refused too", answers: { halvi_orvim_begin: reject("state poisoned"), halvi_orvim_cancel: reject("state poisoned") },
      state: "failed: state poisoned" },
  ];
  for (const c of cases) {
    const page = catalogue({ routes: c.routes || { [FILE]: route(bytesOf(1000)) }, answers: c.answers });
    install(page);
    await page.settle();
    assert.equal(states(page).pop(), c.state, c.name);
    assert.deepEqual(page.callsOf("halvi_orvim_cancel").map((x) => x.args), [{}], c.name);
  }
});

test("the installer's answer decides installed or failed", async () => {
  const cases = [
    { answer: { exit: 0 }, state: { state: "installed", path: "" } },
    { answer: { exit: 0, path: "/opt/x" }, state: { state: "installed", path: "/opt/x" } },
    { answer: { exit: 2 }, state: { state: "failed", reason: "installer exit 2" } },
    { answer: { exit: -1073741510 }, state: { state: "failed", reason: "installer exit -1073741510" } },
    { answer: null, state: { state: "failed", reason: "installer exit ?" } },
  ];
  for (const c of cases) {
    const page = catalogue({ routes: { [FILE]: route(bytesOf(1000)) }, answers: { halvi_orvim_install: c.answer } });
    install(page, { kind: "" });
    await page.settle();
    assert.deepEqual(repliesOf(page).pop(), { op: "state", ...c.state }, JSON.stringify(c.answer));
    assert.deepEqual(page.callsOf("halvi_orvim_install")[0].args, { kind: null });
    assert.deepEqual(page.callsOf("halvi_orvim_cancel"), []);
  }
});

test("cancel during the download ends it as cancelled, with one cancel call", async () => {
  const file = route(bytesOf(3 * MiB), { holdAt: 40 });
  const page = catalogue({ routes: { [FILE]: file } });
  install(page);
  await file.body.reachedHold.promise;
  await page.settle();
  page.send({ halviOrvim: 1, op: "cancel", key: "unknown" });
  await page.settle();
  assert.deepEqual(states(page), ["downloading"]);
  page.send({ halviOrvim: 1, op: "cancel", key: "k1" });
  await page.settle();
  assert.equal(page.fetches[0].signal.aborted, true);
  assert.deepEqual(states(page).map((s) => s.split(":")[0]), ["downloading", "cancelled"]);
  assert.deepEqual(page.callsOf("halvi_orvim_cancel").map((x) => x.args), [{}]);
  assert.deepEqual(page.callsOf("halvi_orvim_install"), []);
});

test("a cancel is seen at the next read even without abort support", async () => {
  const file = route(bytesOf(10000), { block: 1000, holdAt: 3 });
  const page = catalogue({ routes: { [FILE]: file } });
  delete page.window.AbortController;
  install(page);
  await file.body.reachedHold.promise;
  page.send({ halviOrvim: 1, op: "cancel", key: "k1" });
  file.body.held.resolve();
  await page.settle();
  assert.deepEqual(states(page), ["downloading", "cancelled: cancelled"]);
  assert.equal(page.callsOf("halvi_orvim_cancel").length, 1);
});

test("installs run one after another; a waiting one can be cancelled without touching the slot", async () => {
  const first = route(bytesOf(3000), { block: 1000, holdAt: 1 });
  const second = "https://dl.halvi.example/files/second.msi";
  const third = "https://dl.halvi.example/files/third.exe";
  const page = catalogue({ routes: { [FILE]: first, [second]: route(bytesOf(2000)), [third]: route(bytesOf(500)) } });
  install(page);
  await first.body.reachedHold.promise;
  install(page, { key: "k2", url: second });
  install(page, { key: "k3", url: third });
  await page.settle();
  assert.deepEqual(states(page, "k2"), []);
  assert.deepEqual(page.fetches.map((f) => f.url), [FILE]);

  page.send({ halviOrvim: 1, op: "cancel", key: "k3" });
  await page.settle();
  assert.deepEqual(states(page, "k3"), ["cancelled: cancelled"]);
  assert.deepEqual(page.callsOf("halvi_orvim_cancel"), []);

  first.body.held.resolve();
  await page.settle();
  assert.deepEqual(states(page, "k1"), ["downloading", "verifying", "installing", "installed"]);
  assert.deepEqual(states(page, "k2"), ["downloading", "verifying", "installing", "installed"]);
  assert.deepEqual(page.fetches.map((f) => f.url), [FILE, second]);
  // The second job began only after the first one's installer answered.
  const cmds = page.calls.map((c) => c.cmd + (c.args && c.args.filename ? " " + c.args.filename : ""));
  assert.deepEqual(cmds, [
    "halvi_orvim_begin setup.exe", "halvi_orvim_chunk", "halvi_orvim_install",
    "halvi_orvim_begin second.msi", "halvi_orvim_chunk", "halvi_orvim_install",
  ]);
});

test("a shell that answers only through the internal interface is used as the fallback", async () => {
  const page = catalogue({ shell: "internals", routes: { [FILE]: route(bytesOf(100)) } });
  install(page);
  await page.settle();
  assert.deepEqual(states(page), ["downloading", "verifying", "installing", "installed"]);
});

test("without any shell interface at call time the job fails with 'no shell'", async () => {
  const page = catalogue({ routes: { [FILE]: route(bytesOf(100)) } });
  delete page.window.__HALVI_SHELL__;
  install(page);
  await page.settle();
  assert.deepEqual(states(page), ["downloading", "failed: no shell"]);
});

test("each shell answer is waited for before the next read", async () => {
  const begin = deferred();
  const chunk = deferred();
  let chunkCalls = 0;
  const file = route(bytesOf(5 * MiB));
  const page = catalogue({
    routes: { [FILE]: file },
    answers: {
      halvi_orvim_begin: () => begin.promise,
      halvi_orvim_chunk: () => (++chunkCalls === 1 ? chunk.promise : 2 * MiB),
    },
  });
  install(page);
  await page.settle();
  assert.deepEqual(repliesOf(page), [{ op: "state", state: "downloading" }]);
  assert.equal(file.body.pulled, 0);
  begin.resolve("/tmp/halvi-orvim/setup.exe");
  await page.settle();
  // The first 2 MiB are with the shell, which has not answered yet: nothing more is read.
  assert.equal(page.callsOf("halvi_orvim_chunk").length, 1);
  assert.equal(file.body.pulled, (2 * MiB) / (64 * 1024));
  chunk.resolve(2 * MiB);
  await page.settle();
  assert.deepEqual(states(page), ["downloading", "verifying", "installing", "installed"]);
  assert.equal(page.callsOf("halvi_orvim_chunk").length, 3);
});

test("the first progress interval counts from the fetch's answer, not from the begin's", async () => {
  let page;
  page = catalogue({
    routes: { [FILE]: route(bytesOf(10 * 1000), { block: 1000, msPerBlock: 100 }) },
    answers: { halvi_orvim_begin: () => (page.clock.advance(300), "/tmp/x.exe") },
  });
  install(page);
  await page.settle();
  const first = repliesOf(page).find((r) => r.op === "progress");
  assert.deepEqual(first, { op: "progress", received: 2000, total: 10000, rate: (2000 * 1000) / 500 });
});
