// Starts the page server and headless Chromium, and opens the settings page
// with the real page-API scripts on top of a fake WebKit message handler.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import readline from "node:readline";
import { after, afterEach, before, beforeEach } from "node:test";
import { chromium } from "playwright-core";

const serverPath = process.env.QUORVEL_PAGE_SERVER;
if (!serverPath) throw new Error("QUORVEL_PAGE_SERVER must name the page server executable");

// Playwright gives every launch a new, empty --user-data-dir of its own.
const chromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

export async function startServer() {
  const child = spawn(serverPath, [], { stdio: ["pipe", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: child.stdout });
  const [origin] = await Promise.race([
    once(lines, "line"),
    once(child, "exit").then(([code]) => {
      throw new Error(`page server exited with ${code}`);
    }),
  ]);
  return {
    origin,
    async stop() {
      child.stdin.end();
      if (child.exitCode === null) await once(child, "exit");
    },
  };
}

// Deadlines for what is waited on (a launch, a condition on the page, a
// click): generous, since a busy two-core machine can be slow by far more
// than Playwright's defaults allow, and free when things come in time.
const launchTimeoutMs = 120000;
const waitTimeoutMs = 60000;

export function launchBrowser() {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: chromiumArgs,
    timeout: launchTimeoutMs,
  });
}

export async function newContext(browser) {
  const context = await browser.newContext({
    viewport: { width: 480, height: 640 },
    locale: "en-GB",
    timezoneId: "UTC",
  });
  context.setDefaultTimeout(waitTimeoutMs);
  return context;
}

const pageApiScripts = JSON.parse(execFileSync(serverPath, ["--page-api-scripts"], { encoding: "utf8" }));

// Stands in for the shell behind window.webkit.messageHandlers.quorvel: it
// records every message and answers like the program's commands would, with
// the JSON text of the result. Rejections are Errors whose message is the
// text, as WebKit gives them.
function installFakeShell(options) {
  const fake = {
    config: options.config,
    appInfo: options.appInfo,
    running: options.running,
    trayShown: options.trayShown,
    fail: options.fail,
    calls: [],
    nextListenerId: 1,
  };
  window.__fakeShell = fake;
  function respond(cmd, args) {
    if (Object.hasOwn(fake.fail, cmd)) throw new Error(fake.fail[cmd]);
    switch (cmd) {
      case "get_app_info":
        return fake.appInfo;
      case "get_config":
        return fake.config;
      case "save_config":
        fake.config = args.config;
        return fake.config;
      case "get_detection_status":
        return { running: fake.running, enabled: fake.config?.enabled === true };
      case "restart_detection":
        fake.running = fake.config?.enabled === true;
        return null;
      case "stop_detection":
        fake.running = false;
        return null;
      case "get_tray_status":
        return { shown: fake.trayShown };
      case "simulate_event":
        Promise.resolve().then(() =>
          window.__QUORVEL__.__deliver("agent-event", JSON.stringify({ type: "finished", agent: args.agent })),
        );
        return null;
      case "plugin:event|listen":
        return fake.nextListenerId++;
      default:
        return null;
    }
  }
  window.webkit = {
    messageHandlers: {
      quorvel: {
        postMessage(message) {
          const copy = JSON.parse(JSON.stringify(message));
          fake.calls.push(copy);
          return new Promise((resolve) => resolve(JSON.stringify(respond(copy.cmd, copy.args))));
        },
      },
    },
  };
}

export const defaultConfig = Object.freeze({
  enabled: true,
  global_volume: 0.8,
  finished_volume: 1.0,
  permission_volume: 1.0,
  cooldown_secs: 10,
  agents: { claude: true, codex: true, grok: true, antigravity: true, cursor: true, windsurf: true },
  start_minimized: false,
  respect_system_mute: true,
});

// Opens `path` in a new page. With `bridge` false the page gets neither the
// fake shell nor the page-API scripts, as outside the program.
export async function openPage(context, origin, { path = "/", bridge = true, ...fakeOptions } = {}) {
  const page = await context.newPage();
  const consoleMessages = [];
  const pageErrors = [];
  page.on("console", (message) => consoleMessages.push({ type: message.type(), text: message.text() }));
  page.on("pageerror", (error) => pageErrors.push(error));
  if (bridge) {
    const options = {
      config: defaultConfig,
      appInfo: { version: "0.1.1", sounds_path: "/usr/share/quorvel/sounds", config_path: "/home/u/.config/Quorvel/config.json" },
      running: true,
      trayShown: true,
      fail: {},
      ...fakeOptions,
    };
    // One script, so that the fake exists before the bridge and the bridge before the page.
    await page.addInitScript({ content: `(${installFakeShell})(${JSON.stringify(options)});\n${pageApiScripts.join("\n")}` });
  }
  await page.goto(origin + path);
  return { page, consoleMessages, pageErrors };
}

export function calls(page) {
  return page.evaluate(() => window.__fakeShell.calls);
}

// The page has finished its start-up once it has asked for the tray's status, its last call.
export function waitForStart(page) {
  return page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === "get_tray_status"));
}

export function deliver(page, event, payload) {
  return page.evaluate(([name, json]) => window.__QUORVEL__.__deliver(name, json), [event, JSON.stringify(payload)]);
}

// Polls a condition of the test's own state (console lines, say) until it holds.
export async function eventually(condition, timeoutMs = waitTimeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`condition not met within ${timeoutMs} ms: ${condition}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// One server and one browser for a test file, a fresh browser context (with
// its own clock) for each test. The returned object fills in as hooks run.
export function useBrowser() {
  const env = {};
  before(async () => {
    env.server = await startServer();
    env.browser = await launchBrowser();
  });
  after(async () => {
    await env.browser?.close();
    await env.server?.stop();
  });
  beforeEach(async () => {
    env.context = await newContext(env.browser);
  });
  afterEach(async () => {
    await env.context.close();
  });
  return env;
}

export async function openStarted(env, options = {}) {
  const opened = await openPage(env.context, env.server.origin, options);
  await waitForStart(opened.page);
  return opened;
}
