// The settings page's behaviour in Chromium, against a fake shell that answers
// the commands and records every call.
import assert from "node:assert/strict";
import { test } from "node:test";
import { calls, defaultConfig, deliver, eventually, openPage, openStarted, useBrowser } from "./support/harness.mjs";

const env = useBrowser();
const start = new Date("2024-05-01T14:03:00Z");

// The page's clock stands still from here on, at 14:03:12 UTC.
async function freezeClock(page) {
  await page.clock.pauseAt(new Date("2024-05-01T14:03:12Z"));
}

function text(page, selector) {
  return page.locator(selector).evaluate((el) => el.textContent);
}

function className(page, selector) {
  return page.locator(selector).evaluate((el) => el.className);
}

function commands(list) {
  return list.map((call) => call.cmd);
}

const oddConfig = {
  enabled: true,
  global_volume: 0.333,
  finished_volume: 0.5,
  permission_volume: 0.25,
  cooldown_secs: 42,
  agents: { claude: true, codex: false, grok: true, cursor: true, windsurf: true },
  start_minimized: true,
  respect_system_mute: false,
};

test("start-up fills the form, the pills and the texts", async () => {
  const { page } = await openStarted(env, {
    config: oddConfig,
    running: false,
    appInfo: { version: "0.1.1", sounds_path: "/home/u/<b>sounds</b>" },
  });

  assert.deepEqual(
    (await calls(page)).map((call) => [call.cmd, call.args]),
    [
      ["get_app_info", {}],
      ["get_config", {}],
      ["get_detection_status", {}],
      ["plugin:event|listen", { event: "agent-event", handler: 1 }],
      ["plugin:event|listen", { event: "tray-toggle", handler: 2 }],
      ["plugin:event|listen", { event: "tray-status", handler: 3 }],
      ["get_tray_status", {}],
    ],
  );
  // The cooldown's range is the program's, 3 to 120 s; the volume's steps round 33.3 to 33.
  assert.deepEqual(await page.locator("#cfg-cooldown").evaluate((el) => [el.min, el.max]), ["3", "120"]);
  assert.equal(await page.inputValue("#cfg-cooldown"), "42");
  assert.equal(await text(page, "#cfg-cooldown-val"), "42s");
  assert.equal(await page.inputValue("#cfg-vol-global"), "33");
  assert.equal(await text(page, "#cfg-vol-global-val"), "33%");
  const checked = {};
  for (const id of ["enabled", "start-minimized", "agent-antigravity", "agent-claude", "agent-codex", "agent-grok"]) {
    checked[id] = await page.isChecked(`#cfg-${id}`);
  }
  assert.deepEqual(checked, {
    enabled: true,
    "start-minimized": true,
    "agent-antigravity": true, // missing from the settings: shown on
    "agent-claude": true,
    "agent-codex": false,
    "agent-grok": true,
  });

  assert.equal(await className(page, "#pill-enabled"), "pill ok");
  assert.equal(await text(page, "#pill-enabled"), " Alerts active");
  assert.equal(await page.locator("#pill-enabled > span.dot").count(), 1);
  assert.equal(await className(page, "#pill-detection"), "pill warn");
  assert.equal(await text(page, "#pill-detection"), " Stopped");

  assert.equal(await text(page, "#app-version"), "0.1.1");
  assert.equal(await text(page, "#sounds-path"), "/home/u/<b>sounds</b>");
  assert.equal(await page.locator("#sounds-path b").count(), 0);
});

test("the detection pill follows the status", async () => {
  const cases = [
    { running: true, enabled: true, label: " Watching agents", kind: "pill ok" },
    { running: false, enabled: false, label: " Paused", kind: "pill warn" },
    { running: false, enabled: true, label: " Stopped", kind: "pill warn" },
    { fail: { get_detection_status: "engine gone" }, label: " Unknown", kind: "pill" },
  ];
  for (const c of cases) {
    const { page } = await openStarted(env, {
      config: { ...defaultConfig, enabled: c.enabled ?? true },
      running: c.running ?? false,
      fail: c.fail ?? {},
    });
    assert.equal(await text(page, "#pill-detection"), c.label);
    assert.equal(await className(page, "#pill-detection"), c.kind);
    await page.close();
  }
});

test("a disabled config shows the muted pill", async () => {
  const { page } = await openStarted(env, { config: { ...defaultConfig, enabled: false }, running: false });
  assert.equal(await page.isChecked("#cfg-enabled"), false);
  assert.equal(await className(page, "#pill-enabled"), "pill warn");
  assert.equal(await text(page, "#pill-enabled"), " Alerts muted");
});

test("without the bridge the page keeps its initial look", async () => {
  const { page, pageErrors } = await openPage(env.context, env.server.origin, { bridge: false });
  await page.waitForLoadState("load");
  assert.equal(pageErrors.length, 1);
  assert.equal(await text(page, "#pill-detection"), " Detection");
  assert.equal(await text(page, "#pill-enabled"), " Sounds");
  assert.equal(await text(page, "#cfg-cooldown-val"), "10s");
  assert.equal(await text(page, "#cfg-vol-global-val"), "80%");
  assert.equal(await text(page, "#sounds-path"), "\u2026");
  assert.equal(await text(page, "#app-version"), "\u2026");
  assert.equal(await page.isChecked("#cfg-enabled"), false);
  assert.equal(await page.locator("#event-log .empty").textContent(), "Waiting for agent activity\u2026");
});

test("save sends the form's settings, restarts detection and shows the success for 4000 ms", async () => {
  await env.context.clock.install({ time: start });
  const { page } = await openStarted(env, { config: oddConfig, running: false });
  await freezeClock(page);
  const before = (await calls(page)).length;

  await page.click("#btn-save");
  await page.waitForFunction(() => document.getElementById("save-msg").textContent === "Settings saved.");

  const made = (await calls(page)).slice(before);
  assert.deepEqual(commands(made), ["save_config", "restart_detection", "get_detection_status"]);
  const sent = made[0].args.config;
  assert.deepEqual(Object.keys(sent), [
    "enabled",
    "global_volume",
    "finished_volume",
    "permission_volume",
    "cooldown_secs",
    "agents",
    "start_minimized",
    "respect_system_mute",
  ]);
  assert.deepEqual(Object.keys(sent.agents), ["antigravity", "claude", "codex", "grok", "cursor", "windsurf"]);
  assert.deepEqual(sent, {
    enabled: true,
    global_volume: 0.33,
    finished_volume: 1.0,
    permission_volume: 1.0,
    cooldown_secs: 42,
    agents: { antigravity: true, claude: true, codex: false, grok: true, cursor: true, windsurf: true },
    start_minimized: true,
    respect_system_mute: false,
  });
  assert.equal(await className(page, "#save-msg"), "msg show success");
  assert.equal(await text(page, "#pill-detection"), " Watching agents");

  await page.clock.runFor(3999);
  assert.equal(await page.isVisible("#save-msg"), true);
  await page.clock.runFor(1);
  assert.equal(await className(page, "#save-msg"), "msg success");
  assert.equal(await page.isVisible("#save-msg"), false);
  // A hidden message line takes no room at all.
  assert.equal(await page.locator("#save-msg").evaluate((el) => el.getBoundingClientRect().height), 0);
});

test("a save that changes only the volume keeps a cooldown above 30 s", async () => {
  const { page } = await openStarted(env, { config: { ...defaultConfig, cooldown_secs: 42 } });
  await page.locator("#cfg-vol-global").fill("50");
  await page.click("#btn-save");
  await page.waitForFunction(() => document.getElementById("save-msg").textContent === "Settings saved.");
  const saved = (await calls(page)).find((call) => call.cmd === "save_config").args.config;
  assert.equal(saved.global_volume, 0.5);
  assert.equal(saved.cooldown_secs, 42);
});

test("the footer tells how to quit with the tray the desktop shows, and follows it", async () => {
  const withTray = "Closing this window hides it to the tray. Right-click the tray icon to Quit.";
  const withoutTray =
    "This desktop shows no tray icon: closing this window minimizes it. " +
    "Quit from the desktop's own menu for the app (in GNOME, right-click its icon in the dash).";
  const { page } = await openStarted(env, { trayShown: false });
  await page.waitForFunction((expected) => document.getElementById("tray-note").textContent === expected, withoutTray);
  await deliver(page, "tray-status", { shown: true });
  assert.equal(await text(page, "#tray-note"), withTray);
  await deliver(page, "tray-status", { shown: false });
  assert.equal(await text(page, "#tray-note"), withoutTray);
});

test("a save stores and shows what the program answers", async () => {
  const { page } = await openStarted(env);
  await page.evaluate(() => {
    // The program clamps before it saves and answers with the saved settings.
    const original = window.webkit.messageHandlers.quorvel.postMessage;
    window.webkit.messageHandlers.quorvel.postMessage = (message) =>
      message.cmd === "save_config"
        ? original({ ...message, args: { config: { ...message.args.config, cooldown_secs: 3, enabled: false } } })
        : original(message);
  });
  await page.click("#btn-save");
  await page.waitForFunction(() => document.getElementById("save-msg").textContent === "Settings saved.");
  assert.equal(await page.inputValue("#cfg-cooldown"), "3");
  assert.equal(await text(page, "#cfg-cooldown-val"), "3s");
  assert.equal(await text(page, "#pill-enabled"), " Alerts muted");
});

test("a rejected save shows the program's error text and keeps the form", async () => {
  await env.context.clock.install({ time: start });
  const { page } = await openStarted(env, { fail: { save_config: "Failed to write config: <disk> full" } });
  await freezeClock(page);
  await page.click("#cfg-agent-codex + .slider");
  const before = (await calls(page)).length;

  await page.click("#btn-save");
  await page.waitForFunction(() => document.getElementById("save-msg").classList.contains("error"));

  assert.deepEqual(commands((await calls(page)).slice(before)), ["save_config"]);
  assert.equal(await text(page, "#save-msg"), "Failed to write config: <disk> full");
  assert.equal(await className(page, "#save-msg"), "msg show error");
  assert.equal(await page.isChecked("#cfg-agent-codex"), false);
  await page.clock.runFor(10000);
  assert.equal(await page.isVisible("#save-msg"), true); // errors stay
});

test("a save whose restart is rejected still reports the save", async () => {
  const { page, consoleMessages } = await openStarted(env, { running: false, fail: { restart_detection: "no engine" } });
  const before = (await calls(page)).length;
  await page.click("#btn-save");
  await page.waitForFunction(() => document.getElementById("save-msg").textContent === "Settings saved.");
  assert.deepEqual(commands((await calls(page)).slice(before)), ["save_config", "restart_detection"]);
  assert.equal(await className(page, "#save-msg"), "msg show success");
  assert.equal(await text(page, "#pill-detection"), " Stopped"); // not refreshed
  await eventually(() => consoleMessages.some((m) => m.type === "warning" && m.text.startsWith("restart_detection:")));
});

test("the restart button reports its outcome", async () => {
  const { page } = await openStarted(env, { running: false });
  const before = (await calls(page)).length;
  await page.click("#btn-restart-detection");
  await page.waitForFunction(() => document.getElementById("save-msg").textContent === "Detection restarted.");
  assert.deepEqual(commands((await calls(page)).slice(before)), ["restart_detection", "get_detection_status"]);
  assert.equal(await className(page, "#save-msg"), "msg show success");
  assert.equal(await text(page, "#pill-detection"), " Watching agents");

  await page.evaluate(() => (window.__fakeShell.fail.restart_detection = "Detection is busy"));
  await page.click("#btn-restart-detection");
  await page.waitForFunction(() => document.getElementById("save-msg").textContent === "Detection is busy");
  assert.equal(await className(page, "#save-msg"), "msg show error");
});

test("a success message's timer also hides the message shown after it", async () => {
  await env.context.clock.install({ time: start });
  const { page } = await openStarted(env);
  await freezeClock(page);
  await page.click("#btn-restart-detection");
  await page.waitForFunction(() => document.getElementById("save-msg").textContent === "Detection restarted.");
  await page.clock.runFor(3000);
  await page.evaluate(() => (window.__fakeShell.fail.restart_detection = "later failure"));
  await page.click("#btn-restart-detection");
  await page.waitForFunction(() => document.getElementById("save-msg").textContent === "later failure");
  assert.equal(await className(page, "#save-msg"), "msg show error");
  await page.clock.runFor(1000);
  assert.equal(await className(page, "#save-msg"), "msg error");

  // The same with a second success message: the first timer hides it.
  await page.evaluate(() => delete window.__fakeShell.fail.restart_detection);
  await page.click("#btn-restart-detection");
  await page.waitForFunction(() => document.getElementById("save-msg").className === "msg show success");
  await page.clock.runFor(3000);
  await page.evaluate(() => (document.getElementById("save-msg").textContent = ""));
  await page.click("#btn-restart-detection");
  await page.waitForFunction(() => document.getElementById("save-msg").textContent === "Detection restarted.");
  await page.clock.runFor(1000);
  assert.equal(await className(page, "#save-msg"), "msg success");
});

test("the tray toggle flips the last settings, saves them and restarts or stops detection", async () => {
  const { page } = await openStarted(env, { config: { ...defaultConfig, cooldown_secs: 12 } });
  await page.fill("#cfg-cooldown", "25"); // not saved: the toggle drops it
  let before = (await calls(page)).length;

  await deliver(page, "tray-toggle", null);
  await page.waitForFunction((n) => window.__fakeShell.calls.length >= n + 3, before);
  let made = (await calls(page)).slice(before);
  assert.deepEqual(commands(made), ["save_config", "stop_detection", "get_detection_status"]);
  assert.deepEqual(made[0].args.config, { ...defaultConfig, enabled: false, cooldown_secs: 12 });
  assert.equal(await page.isChecked("#cfg-enabled"), false);
  assert.equal(await page.inputValue("#cfg-cooldown"), "12");
  assert.equal(await text(page, "#pill-enabled"), " Alerts muted");
  await page.waitForFunction(() => document.getElementById("pill-detection").textContent === " Paused");

  before = (await calls(page)).length;
  await deliver(page, "tray-toggle", null);
  await page.waitForFunction((n) => window.__fakeShell.calls.length >= n + 3, before);
  made = (await calls(page)).slice(before);
  assert.deepEqual(commands(made), ["save_config", "restart_detection", "get_detection_status"]);
  assert.equal(made[0].args.config.enabled, true);
  await page.waitForFunction(() => document.getElementById("pill-detection").textContent === " Watching agents");
  assert.equal(await page.isVisible("#save-msg"), false); // the tray toggle shows no message
});

test("after a failed get_config the tray toggle saves the form's defaults", async () => {
  const { page, consoleMessages } = await openStarted(env, { fail: { get_config: "config unreadable" } });
  await eventually(() => consoleMessages.some((m) => m.type === "error" && m.text.includes("config unreadable")));
  // The markup's own state: switches off, ranges at their middle.
  assert.equal(await page.isChecked("#cfg-agent-claude"), false);
  assert.equal(await page.inputValue("#cfg-vol-global"), "50");

  const before = (await calls(page)).length;
  await deliver(page, "tray-toggle", null);
  await page.waitForFunction((n) => window.__fakeShell.calls.length >= n + 3, before);
  const made = (await calls(page)).slice(before);
  assert.deepEqual(commands(made), ["save_config", "restart_detection", "get_detection_status"]);
  assert.deepEqual(made[0].args.config, defaultConfig);
});

test("the activity list keeps the newest 40 entries and shows names as text", async () => {
  await env.context.clock.install({ time: start });
  const { page } = await openStarted(env);
  await freezeClock(page);
  for (let i = 1; i <= 41; i++) await deliver(page, "agent-event", { type: "finished", agent: `agent-${i}` });
  let items = await page.locator("#event-log .item").allTextContents();
  assert.equal(items.length, 40);
  assert.equal(items[0], "Done Agent-41 \u00b7 14:03:12");
  assert.equal(items[39], "Done Agent-2 \u00b7 14:03:12");
  assert.equal(await page.locator("#event-log .item .tag").first().textContent(), "Done");

  const markup = '<img src=x onerror="window.__injected = 1">';
  await deliver(page, "agent-event", { type: "finished", agent: markup, session_id: "s1" });
  await deliver(page, "agent-event", { type: "finished", agent: "CLAUDE" });
  await deliver(page, "agent-event", { type: "finished" });
  items = await page.locator("#event-log .item").allTextContents();
  assert.deepEqual(items.slice(0, 3), [
    "Done Agent \u00b7 14:03:12",
    "Done Claude Code \u00b7 14:03:12",
    `Done ${markup} \u00b7 14:03:12`,
  ]);
  assert.equal(await page.locator("#event-log img").count(), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);

  // Many entries scroll inside the list; the page does not widen or grow with it.
  const log = await page.locator("#event-log").evaluate((el) => ({ height: el.clientHeight, scroll: el.scrollHeight }));
  assert.ok(log.height <= 140 && log.scroll > log.height, JSON.stringify(log));

  await page.click("#btn-clear-log");
  assert.equal(await page.locator("#event-log .item").count(), 0);
  assert.equal(await page.locator("#event-log .empty").textContent(), "Waiting for agent activity\u2026");
});

test("Simulate Finish and Test Sound call their commands", async () => {
  const { page, consoleMessages } = await openStarted(env, { fail: { preview_sound: "no sounds" } });
  await page.click("#btn-sim-finished");
  await page.waitForSelector("#event-log .item");
  assert.match(await page.locator("#event-log .item").first().textContent(), /^Done Google Antigravity \u00b7 /);
  await page.click("#btn-preview-sound");
  await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === "preview_sound"));
  const made = await calls(page);
  assert.deepEqual(made.find((c) => c.cmd === "simulate_event").args, { agent: "Antigravity" });
  assert.deepEqual(made.find((c) => c.cmd === "preview_sound").args, { category: "finished" });
  await eventually(() => consoleMessages.some((m) => m.type === "error" && m.text.includes("no sounds")));
  assert.equal(await page.isVisible("#save-msg"), false);
});

test("formatAgentName", async () => {
  const { page } = await openStarted(env);
  const cases = [
    ["CLAUDE", "Claude Code"],
    ["claude", "Claude Code"],
    ["Antigravity", "Google Antigravity"],
    ["codex", "OpenAI Codex"],
    ["Grok", "Grok CLI"],
    ["cursor", "Cursor"],
    ["WINDSURF", "Windsurf"],
    ["my-agent", "My-agent"],
    ["ßeta", "SSeta"],
    ["constructor", "Constructor"],
    ["", "Agent"],
    [undefined, "Agent"],
    [null, "Agent"],
  ];
  const results = await page.evaluate((list) => list.map(([raw]) => formatAgentName(raw)), cases);
  assert.deepEqual(results, cases.map(([, shown]) => shown));
});

test("long texts wrap inside the column", async () => {
  const { page } = await openStarted(env, {
    appInfo: { version: "0.1.1", sounds_path: "/home/someone/" + "very-long-folder-name".repeat(12) + "/sounds" },
  });
  const widths = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    window: window.innerWidth,
    switches: [...document.querySelectorAll(".switch")].map((el) => el.getBoundingClientRect().width),
    ranges: [...document.querySelectorAll("input[type=range]")].map((el) => el.getBoundingClientRect().width),
  }));
  assert.ok(widths.page <= widths.window, JSON.stringify(widths));
  assert.deepEqual(new Set(widths.switches), new Set([44]));
  assert.deepEqual(new Set(widths.ranges), new Set([140]));
});
