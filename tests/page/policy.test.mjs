// The page's content security policy as the program serves it, enforced by
// Chromium, and the serving rules a browser depends on.
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { test } from "node:test";
import { openPage, openStarted, useBrowser } from "./support/harness.mjs";

const env = useBrowser();

test("HTML carries the policy with the hash of the served script, other files no policy", async () => {
  const { origin } = env.server;
  const script = Buffer.from(await (await fetch(`${origin}/main.js`)).arrayBuffer());
  const hash = `'sha256-${createHash("sha256").update(script).digest("base64")}'`;
  const policy = `default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self' ${hash}; img-src 'self' data:; connect-src 'self'`;
  const index = await (await fetch(`${origin}/`)).text();
  const cases = [
    ["/", "text/html", policy],
    ["/settings", "text/html", policy],
    ["/favicon.ico", "text/html", policy],
    ["/main.js", "text/javascript", null],
    ["/styles.css", "text/css", null],
  ];
  for (const [path, type, expected] of cases) {
    const response = await fetch(origin + path);
    assert.equal(response.status, 200, path);
    assert.equal(response.headers.get("content-type"), type, path);
    assert.equal(response.headers.get("content-security-policy"), expected, path);
  }
  assert.equal(await (await fetch(`${origin}/favicon.ico`)).text(), index);
});

test("inline script, inline handlers and other origins are refused; inline styles and data: images work", async () => {
  const { page } = await openStarted(env);
  const other = env.server.origin.replace("127.0.0.1", "localhost");
  await page.evaluate((otherOrigin) => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.effectiveDirective));

    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true;";
    document.body.append(script);

    const button = document.createElement("button");
    button.setAttribute("onclick", "window.__handlerRan = true;");
    document.body.append(button);
    button.click();

    window.__otherFetch = fetch(`${otherOrigin}/main.js`).then(
      () => "loaded",
      () => "refused",
    );
    new WebSocket(`${otherOrigin.replace("http", "ws")}/`);
    const foreignImage = new Image();
    foreignImage.src = `${otherOrigin}/icon.png`;
  }, other);
  await page.waitForFunction(() => window.__violations.length >= 5);
  assert.deepEqual(new Set(await page.evaluate(() => window.__violations)), new Set(["script-src-elem", "script-src-attr", "connect-src", "img-src"]));
  assert.equal(await page.evaluate(() => window.__otherFetch), "refused");
  assert.equal(await page.evaluate(() => window.__inlineRan), undefined);
  assert.equal(await page.evaluate(() => window.__handlerRan), undefined);

  const allowed = await page.evaluate(async () => {
    const box = document.createElement("div");
    box.setAttribute("style", "width: 123px");
    document.body.append(box);
    const image = new Image();
    image.src =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";
    await image.decode();
    return {
      width: box.getBoundingClientRect().width,
      image: image.naturalWidth,
      ownOrigin: (await fetch("/styles.css")).ok,
      savedButton: getComputedStyle(document.getElementById("btn-save")).flexGrow,
    };
  });
  assert.deepEqual(allowed, { width: 123, image: 1, ownOrigin: true, savedButton: "1" });
});

test("settings.html sends the browser on to index.html", async () => {
  for (const path of ["/settings.html", "/settings"]) {
    const { page } = await openPage(env.context, env.server.origin, { path });
    await page.waitForURL(`${env.server.origin}/index.html`);
    await page.waitForFunction(() => window.__fakeShell.calls.some((c) => c.cmd === "get_config"));
    await page.close();
  }
});
