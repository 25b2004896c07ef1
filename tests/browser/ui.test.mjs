// The browser UI end to end, in headless Chromium driven by Playwright: login with a
// wrong and a right secret, the console (cards, labels, history), the info and
// database panels, the performance form, an expired session, and logout.
//
// tests/browser/run starts the stack and sets the environment:
//   QUARN_UI_SOCKET       the program's Unix socket
//   QUARN_DEMO_SECRET     the secret the demo backend accepts
//   QUARN_BASE_PATH       the URL prefix the program was started with (may be empty)
//   QUARN_SCREENSHOT_DIR  where the screenshots go (the build directory)
// The browser reaches the program through a small proxy that, like the real one, serves
// it under the prefix and strips the prefix before forwarding.
// Chromium is the one found on PATH (or CHROMIUM_PATH); no browser is downloaded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const uiSocket = process.env.QUARN_UI_SOCKET;
const secret = process.env.QUARN_DEMO_SECRET;
const prefix = process.env.QUARN_BASE_PATH || '';
const screenshotDir = process.env.QUARN_SCREENSHOT_DIR || process.cwd();

function findOnPath(name) {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir || '.', name);
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      if (fs.statSync(candidate).isFile()) return candidate;
    } catch {
      // not here
    }
  }
  return null;
}

// Chromium speaks TCP only: a proxy from a loopback port to the Unix socket that
// answers below the prefix only and forwards the rest of the path.
function startProxy(socketPath) {
  const server = http.createServer((request, response) => {
    const url = request.url;
    if (!(url === prefix || url.startsWith(prefix + '/') || url.startsWith(prefix + '?'))) {
      outsidePrefix.push(request.method + ' ' + url);
      response.writeHead(404).end();
      return;
    }
    const upstream = http.request({
      socketPath,
      method: request.method,
      path: url.slice(prefix.length) || '/',
      headers: request.headers,
    }, (answer) => {
      response.writeHead(answer.statusCode, answer.rawHeaders);
      answer.pipe(response);
    });
    upstream.on('error', (err) => response.destroy(err));
    request.pipe(upstream);
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

let proxy;
const outsidePrefix = []; // requests the proxy refused: an address without the prefix
let context;
let profileDir;
let baseUrl;

before(async () => {
  assert.ok(uiSocket, 'QUARN_UI_SOCKET must name the program socket');
  assert.ok(secret, 'QUARN_DEMO_SECRET must be set');
  const executablePath = process.env.CHROMIUM_PATH || findOnPath('chromium');
  assert.ok(executablePath, 'chromium must be on PATH');

  proxy = await startProxy(uiSocket);
  baseUrl = 'http://127.0.0.1:' + proxy.address().port + prefix;

  profileDir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarn-chromium-'));
  const asRoot = process.getuid?.() === 0;
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  // Chromium's sandbox does not start as root; everyone else keeps it.
  if (asRoot) args.push('--no-sandbox');
  context = await chromium.launchPersistentContext(profileDir, {
    executablePath,
    headless: true,
    chromiumSandbox: !asRoot,
    args,
    viewport: { width: 1280, height: 900 },
  });
  context.setDefaultTimeout(15000);
});

after(async () => {
  await context?.close();
  proxy?.close();
  if (profileDir) fs.rmSync(profileDir, { recursive: true, force: true });
});

async function login(page, text) {
  await page.locator('#secret').fill(text);
  await Promise.all([page.waitForNavigation(), page.locator('form button[type="submit"]').click()]);
}

async function runCommand(page, command) {
  const before = await page.locator('#results .result-item').count();
  await page.locator('#command').fill(command);
  await page.locator('#command').press('Enter');
  await page.locator('#results .result-item').nth(before).waitFor();
  return page.locator('#results .result-item').first();
}

// The label is the header's own text, beside the icon and the elapsed-time badge.
async function card(locator) {
  assert.match(await locator.locator('.card-header .badge').innerText(), /^\d+ms$/);
  return {
    label: await locator.locator('.card-header h6').evaluate((h6) =>
      [...h6.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join('').trim()),
    command: await locator.locator('code').innerText(),
    result: await locator.locator('pre').innerText(),
  };
}

test('the browser UI from login to logout', async (t) => {
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(err.message));

  await t.test('the main page sends a browser without a session to the login page', async () => {
    await page.goto(baseUrl + '/');
    assert.equal(new URL(page.url()).pathname, prefix + '/login');
    assert.equal(await page.locator('#secret').getAttribute('type'), 'password');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'secret');
    assert.equal(await page.locator('[role="alert"]').count(), 0);
    await page.screenshot({ path: path.join(screenshotDir, 'ui-login.png') });
  });

  await t.test('a wrong secret is refused with "Invalid secret"', async () => {
    await login(page, 'not-' + secret);
    assert.equal(new URL(page.url()).pathname, prefix + '/login');
    assert.equal((await page.locator('[role="alert"]').innerText()).trim(), 'Invalid secret');
  });

  await t.test('the right secret opens the main page', async () => {
    await login(page, secret);
    assert.equal(new URL(page.url()).pathname, prefix + '/');
    await page.locator('#command').waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'command');
  });

  await t.test('commands run from the console show their cards, newest first', async () => {
    const set = await card(await runCommand(page, 'SET k v'));
    assert.deepEqual(set, { label: 'OK', command: 'SET k v', result: 'OK' });
    const get = await card(await runCommand(page, 'GET k'));
    assert.deepEqual(get, { label: 'OK', command: 'GET k', result: '"v"' });
    const failed = await card(await runCommand(page, 'NOSUCHCOMMAND'));
    assert.equal(failed.label, 'Error');
    assert.match(failed.result, /^\(error\) ERR unknown command/);

    const cards = page.locator('#results .result-item');
    assert.equal(await cards.count(), 3);
    assert.deepEqual((await card(cards.nth(1))).command, 'GET k');
    assert.deepEqual((await card(cards.nth(2))).command, 'SET k v');
    assert.equal(await page.locator('#command').inputValue(), '');
  });

  await t.test('Shift+Enter adds a line instead of running', async () => {
    const input = page.locator('#command');
    await input.fill('ECHO one');
    await input.press('Shift+Enter');
    await input.pressSequentially('ECHO two');
    assert.equal(await input.inputValue(), 'ECHO one\nECHO two');
    assert.equal(await page.locator('#results .result-item').count(), 3);
    await input.fill('');
  });

  await t.test('arrow keys walk the history kept in localStorage', async () => {
    const input = page.locator('#command');
    await input.press('ArrowUp');
    assert.equal(await input.inputValue(), 'NOSUCHCOMMAND');
    await input.press('ArrowUp');
    assert.equal(await input.inputValue(), 'GET k');
    await input.press('ArrowDown');
    await input.press('ArrowDown');
    assert.equal(await input.inputValue(), '');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('quarn-redis-ui.history')));
    assert.deepEqual(stored.slice(-3), ['SET k v', 'GET k', 'NOSUCHCOMMAND']);
  });

  await t.test('the info panel and the database list are filled', async () => {
    await page.locator('#info-body details.info-section').first().waitFor();
    const info = await page.locator('#info-body').innerText();
    assert.match(info, /redis_version/);
    assert.match(await page.locator('#stats').innerText(), /VERSION\s+\d+\.\d+/i);
    await page.locator('#databases-body .list-group-item').first().waitFor();
    assert.match(await page.locator('#databases-body').innerText(), /db0[\s\S]*\b\d+ keys?\b/);
  });

  await t.test('the performance form shows the JSON answer', async () => {
    await page.locator('#perf-run').click();
    await page.locator('#perf-output pre').waitFor();
    const answer = JSON.parse(await page.locator('#perf-output pre').innerText());
    assert.equal(answer.count, 3);
    await page.locator('label[for="perf-mode-native"]').click();
    await page.locator('#perf-count').fill('500');
    await page.locator('#perf-batch-size').fill('50');
    await page.locator('#perf-run').click();
    await page.waitForFunction(() => document.querySelector('#perf-output pre')?.textContent.includes('"batches"'));
    const native = JSON.parse(await page.locator('#perf-output pre').innerText());
    assert.equal(native.count, 500);
    assert.equal(native.batch_size, 50);
  });

  await t.test('screenshots of the main page', async () => {
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: path.join(screenshotDir, 'ui-main.png'), fullPage: true, animations: 'disabled' });
    const phone = await context.newPage();
    await phone.setViewportSize({ width: 390, height: 844 });
    await phone.goto(baseUrl + '/');
    await phone.locator('#info-body details.info-section').first().waitFor();
    await runCommand(phone, 'LRANGE demo:list 0 -1');
    await phone.screenshot({ path: path.join(screenshotDir, 'ui-main-phone.png'), fullPage: true, animations: 'disabled' });
    await phone.close();
  });

  await t.test('a result can be copied, and the results cleared', async () => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: new URL(baseUrl).origin });
    const newest = page.locator('#results .result-item').first();
    await newest.getByRole('button', { name: 'Copy result' }).click();
    await newest.getByRole('button', { name: 'Copied' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await newest.locator('pre').innerText());

    await page.getByRole('button', { name: 'Clear results' }).click();
    assert.equal(await page.locator('#results .result-item').count(), 0);
    assert.equal(await page.locator('#results-empty').isVisible(), true);
    assert.equal(await page.locator('#results-clear').isDisabled(), true);
  });

  await t.test('logging out lands on the login page and ends the session', async () => {
    await Promise.all([page.waitForNavigation(), page.getByRole('button', { name: 'Log out' }).click()]);
    assert.equal(new URL(page.url()).pathname, prefix + '/login');
    await page.goto(baseUrl + '/');
    assert.equal(new URL(page.url()).pathname, prefix + '/login');
  });

  await t.test('a session that ends while the page is open leads back to the login page', async () => {
    await login(page, secret);
    await page.locator('#command').waitFor();
    await context.clearCookies();
    await page.locator('#command').fill('PING');
    await Promise.all([page.waitForURL((url) => url.pathname === prefix + '/login'), page.locator('#command').press('Enter')]);
  });

  assert.deepEqual(pageErrors, []);
  assert.deepEqual(outsidePrefix, []);
  await page.close();
});
