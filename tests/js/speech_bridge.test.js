// The speech bridge: page marks, trusted origins, the one-time probe, speak, stop and ping.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { deferred, loadPage, otherWindow } = require("./fake_window.js");

const PAGE = "https://app.halvi.example/app/pellor";
const available = { tts_available: true };

function pongs(page, source) {
  const received = source ? source.received : page.posted;
  return received.filter((m) => m.data && m.data.type === "halvi.tts.pong");
}

test("the page is marked as running in the shell, and a second run installs nothing more", () => {
  const page = loadPage({ url: PAGE });
  assert.equal(page.window.__HALVI_DESKTOP__, true);
  assert.equal(page.window.__HALVI_DESKTOP_BRIDGE_INSTALLED__, true);
  assert.equal(page.listeners.length, 1);
  page.run();
  assert.equal(page.listeners.length, 1);
});

test("ping is answered only for trusted origins, to the sender and its origin", async () => {
  const cases = [
    { origin: "https://app.halvi.example", pong: "https://app.halvi.example" }, // the page's own
    { origin: "https://halvi.example", pong: "https://halvi.example" },
    { origin: "http://deep.sub.halvi.example:8080", pong: "http://deep.sub.halvi.example:8080" },
    { origin: "http://localhost:5173", pong: "http://localhost:5173" },
    { origin: "http://127.0.0.1:9", pong: "http://127.0.0.1:9" },
    { origin: "https://evil.example", pong: null },
    { origin: "https://halvi.example.evil.com", pong: null },
    { origin: "https://evilhalvi.example", pong: null },
    { origin: "http://127.0.0.2", pong: null },
    { origin: "null", pong: null },
    { origin: "not an address", pong: null },
    { origin: undefined, pong: null },
  ];
  for (const c of cases) {
    const page = loadPage({ url: PAGE, answers: available });
    const frame = otherWindow();
    page.send({ type: "halvi.tts.ping" }, { origin: c.origin, source: frame });
    await page.settle();
    const expected = c.pong ? [{ data: { type: "halvi.tts.pong" }, targetOrigin: c.pong }] : [];
    assert.deepEqual(pongs(page, frame), expected, String(c.origin));
    assert.equal(page.callsOf("tts_available").length, c.pong ? 1 : 0, String(c.origin));
  }
});

test("a page with an opaque origin trusts 'null' and answers to any origin; no source answers itself", async () => {
  const page = loadPage({ url: PAGE, opaqueOrigin: true, answers: available });
  page.send({ type: "halvi.tts.ping" }, { origin: "null", source: null });
  await page.settle();
  assert.deepEqual(pongs(page), [{ data: { type: "halvi.tts.pong" }, targetOrigin: "*" }]);
});

test("speak passes the cut and trimmed text, the language and a rate within (0, 2]", async () => {
  const long = "x".repeat(401);
  const cases = [
    { msg: { text: "salam" }, spoken: { text: "salam", lang: "fa-IR", rate: 1 } },
    { msg: { text: "  hi \n", lang: "en-US", rate: 1.5 }, spoken: { text: "hi", lang: "en-US", rate: 1.5 } },
    { msg: { text: "hi", lang: "" }, spoken: { text: "hi", lang: "", rate: 1 } },
    { msg: { text: "hi", lang: 5 }, spoken: { text: "hi", lang: "fa-IR", rate: 1 } },
    { msg: { text: "hi", rate: 2 }, spoken: { text: "hi", lang: "fa-IR", rate: 2 } },
    { msg: { text: "hi", rate: 0 }, spoken: { text: "hi", lang: "fa-IR", rate: 1 } },
    { msg: { text: "hi", rate: 2.5 }, spoken: { text: "hi", lang: "fa-IR", rate: 1 } },
    { msg: { text: "hi", rate: "1.5" }, spoken: { text: "hi", lang: "fa-IR", rate: 1 } },
    { msg: { text: "hi", rate: -1 }, spoken: { text: "hi", lang: "fa-IR", rate: 1 } },
    { msg: { text: long }, spoken: { text: "x".repeat(400), lang: "fa-IR", rate: 1 } },
    // A cut through a surrogate pair drops the half character.
    { msg: { text: "x".repeat(399) + "😀" }, spoken: { text: "x".repeat(399), lang: "fa-IR", rate: 1 } },
    { msg: { text: " ".repeat(400) + "late" }, spoken: null },
    { msg: { text: "   " }, spoken: null },
    { msg: { text: 42 }, spoken: null },
    { msg: {}, spoken: null },
  ];
  for (const c of cases) {
    const page = loadPage({ url: PAGE, answers: available });
    page.send({ type: "halvi.tts.speak", ...c.msg });
    await page.settle();
    const label = JSON.stringify(c.msg).slice(0, 60);
    assert.deepEqual(page.callsOf("tts_speak").map((x) => x.args), c.spoken ? [c.spoken] : [], label);
    assert.equal(page.callsOf("tts_available").length, c.spoken ? 1 : 0, label);
  }
});

test("a failed probe is never repeated: no pong and no speech for the rest of the document", async () => {
  const cases = [
    { name: "answers false", options: { answers: { tts_available: false } } },
    { name: "is refused", options: { answers: { tts_available: () => Promise.reject("Command tts_available not allowed by ACL") } } },
    { name: "throws at once", options: { shell: "throwing" } },
    { name: "has no shell", options: { shell: "none" } },
  ];
  for (const c of cases) {
    const page = loadPage({ url: PAGE, ...c.options });
    page.send({ type: "halvi.tts.ping" });
    await page.settle();
    page.send({ type: "halvi.tts.ping" });
    page.send({ type: "halvi.tts.speak", text: "hi" });
    page.send({ type: "halvi.tts.stop" });
    await page.settle();
    assert.deepEqual(pongs(page), [], c.name);
    assert.deepEqual(page.calls.map((x) => x.cmd).filter((cmd) => cmd !== "tts_available"), [], c.name);
    assert.ok(page.calls.length <= 1, c.name);
  }
});

test("a ping while the probe is waiting gets nothing; after it succeeded, pings are answered", async () => {
  const answer = deferred();
  const page = loadPage({ url: PAGE, answers: { tts_available: () => answer.promise } });
  page.send({ type: "halvi.tts.ping" }); // starts the probe
  page.send({ type: "halvi.tts.ping" }); // comes while it waits
  page.send({ type: "halvi.tts.speak", text: "too early" });
  await page.settle();
  assert.deepEqual(pongs(page), []);
  answer.resolve(true);
  await page.settle();
  assert.equal(pongs(page).length, 1);
  assert.deepEqual(page.callsOf("tts_speak"), []);
  page.send({ type: "halvi.tts.ping" });
  page.send({ type: "halvi.tts.speak", text: "now" });
  await page.settle();
  assert.equal(pongs(page).length, 2);
  assert.equal(page.callsOf("tts_available").length, 1);
  assert.deepEqual(page.callsOf("tts_speak").map((x) => x.args.text), ["now"]);
});

test("stop calls the shell only once speech is known to be available", async () => {
  const page = loadPage({ url: PAGE, answers: available });
  page.send({ type: "halvi.tts.stop" });
  await page.settle();
  assert.deepEqual(page.calls, []);
  page.send({ type: "halvi.tts.ping" });
  await page.settle();
  page.send({ type: "halvi.tts.stop" });
  await page.settle();
  assert.deepEqual(page.callsOf("tts_stop").map((x) => x.args), [{}]);
});

test("failures of speak and stop are swallowed", async () => {
  const page = loadPage({
    url: PAGE,
    answers: { tts_available: true, tts_speak: () => Promise.reject("no tts backend"), tts_stop: () => Promise.reject("x") },
  });
  page.send({ type: "halvi.tts.speak", text: "hi" });
  await page.settle();
  page.send({ type: "halvi.tts.stop" });
  await page.settle();
  assert.deepEqual(page.calls.map((x) => x.cmd), ["tts_available", "tts_speak", "tts_stop"]);
});

test("messages of any other shape reach no command and throw nothing", async () => {
  const page = loadPage({ url: PAGE, answers: available });
  const shapes = [null, undefined, 0, "halvi.tts.ping", [], ["halvi.tts.ping"], { type: 7 }, { type: "halvi.tts." },
    { type: "halvi.tts.unknown" }, { type: "HALVI.TTS.PING" }, { kind: "halvi.tts.ping" }, { halviOrvim: 1, op: "hello" }];
  for (const data of shapes) page.send(data);
  await page.settle();
  assert.deepEqual(page.calls, []);
  assert.deepEqual(page.posted, []);
});
