// The page bridge window.__QUORVEL__ that the shell runs before the page,
// over a fake WebKit message handler.
import assert from "node:assert/strict";
import { test } from "node:test";
import { calls, deliver, openStarted, useBrowser } from "./support/harness.mjs";

const env = useBrowser();

test("invoke posts the command with its arguments and settles with the answer", async () => {
  const { page } = await openStarted(env, { appInfo: { version: "0.1.1" } });
  const result = await page.evaluate(async () => {
    window.__fakeShell.fail.boom = "Command boom not found";
    const { invoke } = window.__QUORVEL__.core;
    const answered = await invoke("get_app_info");
    const rejected = await invoke("boom", { a: [1, "x"] }).catch((error) => error);
    return { answered, rejected, type: typeof rejected };
  });
  assert.deepEqual(result, { answered: { version: "0.1.1" }, rejected: "Command boom not found", type: "string" });
  assert.deepEqual((await calls(page)).slice(-2), [
    { cmd: "get_app_info", args: {} },
    { cmd: "boom", args: { a: [1, "x"] } },
  ]);
});

test("listen subscribes through the shell; delivered events reach the handlers until unlisten", async () => {
  const { page } = await openStarted(env);
  await page.evaluate(async () => {
    const { listen } = window.__QUORVEL__.event;
    window.__got = [];
    window.__unlistenFirst = await listen("x", (e) => window.__got.push(["first", e]));
    await listen("x", () => {
      throw new Error("a failing handler does not stop the others");
    });
    await listen("x", (e) => window.__got.push(["second", e]));
    await listen("y", (e) => window.__got.push(["y", e]));
  });
  // After the page's own three.
  const listens = (await calls(page)).filter((c) => c.cmd === "plugin:event|listen").slice(3);
  assert.deepEqual(listens.map((c) => c.args.event), ["x", "x", "x", "y"]);
  assert.equal(new Set(listens.map((c) => c.args.handler)).size, 4);

  await deliver(page, "x", { n: 1 });
  await deliver(page, "nobody-listens", { n: 0 });
  assert.deepEqual(await page.evaluate(() => window.__got), [
    ["first", { event: "x", payload: { n: 1 } }],
    ["second", { event: "x", payload: { n: 1 } }],
  ]);

  await page.evaluate(async () => {
    window.__got = [];
    await window.__unlistenFirst();
  });
  await deliver(page, "x", null);
  assert.deepEqual(await page.evaluate(() => window.__got), [["second", { event: "x", payload: null }]]);
  assert.deepEqual((await calls(page)).find((c) => c.cmd === "plugin:event|unlisten").args, {
    event: "x",
    eventId: listens[0].args.handler,
  });
});

test("a refused subscription rejects with the shell's text and registers nothing", async () => {
  const { page } = await openStarted(env);
  const rejected = await page.evaluate(async () => {
    window.__fakeShell.fail["plugin:event|listen"] = "Command plugin:event|listen not allowed by ACL";
    window.__got = 0;
    return window.__QUORVEL__.event.listen("z", () => window.__got++).catch((error) => error);
  });
  assert.equal(rejected, "Command plugin:event|listen not allowed by ACL");
  await deliver(page, "z", {});
  assert.equal(await page.evaluate(() => window.__got), 0);
});

test("the bridge has notification and shell members and cannot be replaced", async () => {
  const { page } = await openStarted(env);
  await page.evaluate(async () => {
    const bridge = window.__QUORVEL__;
    await bridge.notification.isPermissionGranted();
    await bridge.notification.requestPermission();
    await bridge.notification.sendNotification({ title: "Done", body: "Claude Code" });
    await bridge.shell.open("https://example.com/");
    window.__QUORVEL__ = {};
  });
  assert.deepEqual((await calls(page)).slice(-4), [
    { cmd: "plugin:notification|is_permission_granted", args: {} },
    { cmd: "plugin:notification|request_permission", args: {} },
    { cmd: "plugin:notification|notify", args: { options: { title: "Done", body: "Claude Code" } } },
    { cmd: "plugin:shell|open", args: { path: "https://example.com/" } },
  ]);
  assert.equal(await page.evaluate(() => typeof window.__QUORVEL__.core.invoke), "function");
});
