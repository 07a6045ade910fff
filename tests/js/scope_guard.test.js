// The scope guard: the pure target function, and the bounces it makes at page load with the
// session-storage record or, without storage, the "hvb" address counter.
"use strict";

const test = require("node:test");
const assert = require("node:assert/strict");
const { FakeClock, FakeStorage, loadPage } = require("./fake_window.js");

const ORIGIN = "https://app.halvi.example";
const START = ORIGIN + "/app/pellor?standalone=1&sv=1.0.0.9";

test("the target function: launcher pages go back to the start address, everything else stays", () => {
  const target = loadPage({ url: ORIGIN + "/app/pellor" }).window.__hvScopeTarget;
  const cases = [
    { name: "root", here: ORIGIN + "/", to: START },
    { name: "root without a slash", here: ORIGIN, to: START },
    { name: "index.html", here: ORIGIN + "/index.html", to: START },
    { name: "index.htm", here: ORIGIN + "/index.htm?x=1", to: START },
    { name: "home", here: ORIGIN + "/home#top", to: START },
    { name: "root with auth and next", here: ORIGIN + "/?auth=1&next=%2Fapp", to: "" },
    { name: "root with each sign-in parameter", here: ORIGIN + "/?a=1&halvi_sso", to: "" },
    { name: "root with ticket", here: ORIGIN + "/?ticket=t", to: "" },
    { name: "own panel", here: ORIGIN + "/app/pellor", to: "" },
    { name: "below own panel", here: ORIGIN + "/app/pellor/settings/x", to: "" },
    { name: "a panel whose name only begins alike", here: ORIGIN + "/app/pellor-beta", to: "" },
    { name: "another panel", here: ORIGIN + "/app/other", to: "" },
    { name: "another panel from the launcher", here: ORIGIN + "/app/other", ref: ORIGIN + "/index.html", to: START },
    { name: "any page from the launcher root", here: ORIGIN + "/shop/item", ref: ORIGIN + "/", to: START },
    { name: "own panel from the launcher", here: ORIGIN + "/app/pellor/x", ref: ORIGIN + "/", to: "" },
    { name: "from a launcher of another origin", here: ORIGIN + "/app/other", ref: "https://www.halvi.example/", to: "" },
    { name: "from a page that is no launcher", here: ORIGIN + "/app/other", ref: ORIGIN + "/app/x", to: "" },
    { name: "unreadable referrer", here: ORIGIN + "/app/other", ref: "::", to: "" },
    { name: "other host", here: "https://www.halvi.example/", to: "" },
    { name: "other port", here: ORIGIN + ":8443/", to: "" },
    { name: "other scheme", here: "http://app.halvi.example/", to: "" },
    { name: "unreadable current address", here: "not an address", to: "" },
    { name: "browser panel", start: ORIGIN + "/app/browser", here: ORIGIN + "/", to: "" },
    { name: "start without an app segment", start: ORIGIN + "/pellor", here: ORIGIN + "/", to: "" },
    { name: "start with an empty app segment", start: ORIGIN + "/app/", here: ORIGIN + "/", to: "" },
    { name: "unreadable start", start: "", here: ORIGIN + "/", to: "" },
    { name: "start written out again", start: "HTTPS://App.Halvi.Example:443/app/pellor", here: ORIGIN + "/", to: ORIGIN + "/app/pellor" },
    { name: "built-in page", start: "halvi-app://localhost/app/pellor", here: "halvi-app://other/", to: "" },
  ];
  for (const c of cases) {
    assert.equal(target(c.start === undefined ? START : c.start, c.here, c.ref || ""), c.to, c.name);
  }
});

test("at load the top frame on the launcher is sent back; other frames and pages are left alone", () => {
  const cases = [
    { name: "top frame on the root", options: { url: ORIGIN + "/", panelUrl: START }, to: [START] },
    { name: "from the launcher", options: { url: ORIGIN + "/x", referrer: ORIGIN + "/index.html", panelUrl: START }, to: [START] },
    { name: "inner frame", options: { url: ORIGIN + "/", panelUrl: START, inner: true }, to: [] },
    { name: "no start address", options: { url: ORIGIN + "/" }, to: [] },
    { name: "empty start address", options: { url: ORIGIN + "/", panelUrl: "" }, to: [] },
    { name: "start address not a string", options: { url: ORIGIN + "/", panelUrl: 7 }, to: [] },
    { name: "own panel", options: { url: START, panelUrl: START }, to: [] },
  ];
  for (const c of cases) {
    const page = loadPage(c.options);
    assert.deepEqual(page.navigations, c.to, c.name);
    assert.equal(typeof page.window.__hvScopeTarget, "function", c.name);
  }
});

test("the guard runs once per document", () => {
  const page = loadPage({ url: ORIGIN + "/", panelUrl: START });
  page.run();
  assert.deepEqual(page.navigations, [START]);
});

test("four landings within 15 s bounce three times; after 15 s quiet counting starts again", () => {
  const storage = new FakeStorage();
  const clock = new FakeClock();
  const land = () => loadPage({ url: ORIGIN + "/", panelUrl: START, storage, clock }).navigations.length;
  const bounced = [];
  for (let i = 0; i < 4; i++) {
    bounced.push(land());
    clock.advance(4000);
  }
  assert.deepEqual(bounced, [1, 1, 1, 0]);
  assert.deepEqual(JSON.parse(storage.getItem("halvi.scope.bounce")), { n: 3, t: clock.now - 8000 });
  clock.advance(15000 - 8000 - 1); // 14,999 ms after the latest bounce: still counted
  assert.equal(land(), 0);
  clock.advance(1); // 15,000 ms
  assert.equal(land(), 1);
  assert.deepEqual(JSON.parse(storage.getItem("halvi.scope.bounce")), { n: 1, t: clock.now });
});

test("stored records that are not a bounce record count nothing", () => {
  const stored = ['{"n":2}', '{"t":1}', '[1,2]', "5", "null", '{"n":"9","t":TIME}', '{"n":9.9,"t":"x"}', '{"n":2.9,"t":TIME}'];
  const expected = [1, 1, 1, 1, 1, 1, 1, 3];
  stored.forEach((text, i) => {
    const storage = new FakeStorage();
    const clock = new FakeClock();
    storage.setItem("halvi.scope.bounce", text.replace("TIME", String(clock.now)));
    loadPage({ url: ORIGIN + "/", panelUrl: START, storage, clock });
    assert.equal(JSON.parse(storage.getItem("halvi.scope.bounce")).n, expected[i], text);
  });
});

test("without session storage the address counts the bounces", () => {
  const cases = [
    { name: "getter throws", storage: () => "throws", here: ORIGIN + "/", to: [START + "&hvb=1"] },
    { name: "storage throws", storage: () => Object.assign(new FakeStorage(), { broken: true }), here: ORIGIN + "/", to: [START + "&hvb=1"] },
    { name: "stored text not JSON", storage: () => { const s = new FakeStorage(); s.setItem("halvi.scope.bounce", "{bad"); return s; }, here: ORIGIN + "/", to: [START + "&hvb=1"] },
    { name: "one bounce seen", storage: () => "throws", here: ORIGIN + "/?hvb=1", to: [START + "&hvb=2"] },
    { name: "two bounces seen", storage: () => "throws", here: ORIGIN + "/?x=1&hvb=2", to: [] },
    { name: "counter without digits", storage: () => "throws", here: ORIGIN + "/?hvb=", to: [START + "&hvb=1"] },
    { name: "a longer name ending in hvb is no counter", storage: () => "throws", here: ORIGIN + "/?xhvb=2", to: [START + "&hvb=1"] },
  ];
  for (const c of cases) {
    const page = loadPage({ url: c.here, panelUrl: START, storage: c.storage() });
    assert.deepEqual(page.navigations, c.to, c.name);
  }
  // The counter replaces one the start address already carries.
  const page = loadPage({ url: ORIGIN + "/?hvb=1", panelUrl: ORIGIN + "/app/pellor?hvb=7", storage: "throws" });
  assert.deepEqual(page.navigations, [ORIGIN + "/app/pellor?hvb=2"]);
});

test("a failing navigation is swallowed", () => {
  const page = loadPage({ url: ORIGIN + "/app/pellor", panelUrl: START });
  page.window.location = { href: ORIGIN + "/", pathname: "/", replace() { throw new Error("blocked"); } };
  page.window.__HV_SCOPE_GUARD__ = false;
  assert.doesNotThrow(() => page.run());
});
