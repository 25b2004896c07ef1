// The browser UI end to end, in headless Chromium driven by Playwright: login with a
// wrong and a right secret, the console (cards, labels, history, slow and abandoned
// commands), the info and database panels, the backend going away and coming back, the
// performance form, contrast in light and dark, an expired session, logout, and a server
// with login off.
//
// tests/browser/run starts the stacks and sets the environment:
//   QUARN_UI_SOCKET       the program's Unix socket (login on)
//   QUARN_DEMO_SECRET     the secret the demo backend accepts
//   QUARN_DEMO_DIR        that stack's directory (the backend's pid file)
//   QUARN_DEMO_STACK      scripts/demo-stack, to stop and start that stack's backend
//   QUARN_OPEN_UI_SOCKET  the Unix socket of a second stack, with login off
//   QUARN_BASE_PATH       the URL prefix both programs were started with (may be empty)
//   QUARN_SCREENSHOT_DIR  where the screenshots go (the build directory)
// The browser reaches the program through a small proxy that, like the real one, serves
// it under the prefix and strips the prefix before forwarding.
// Chromium is the one found on PATH (or CHROMIUM_PATH); no browser is downloaded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const uiSocket = process.env.QUARN_UI_SOCKET;
const openUiSocket = process.env.QUARN_OPEN_UI_SOCKET;
const demoDir = process.env.QUARN_DEMO_DIR;
const demoStack = process.env.QUARN_DEMO_STACK;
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
let openProxy;
const outsidePrefix = []; // requests the proxy refused: an address without the prefix
let context;
let profileDir;
let baseUrl;
let openBaseUrl;

before(async () => {
  assert.ok(uiSocket, 'QUARN_UI_SOCKET must name the program socket');
  assert.ok(secret, 'QUARN_DEMO_SECRET must be set');
  const executablePath = process.env.CHROMIUM_PATH || findOnPath('chromium');
  assert.ok(executablePath, 'chromium must be on PATH');

  assert.ok(openUiSocket && demoDir && demoStack, 'the login-off stack and the demo stack must be named');
  proxy = await startProxy(uiSocket);
  baseUrl = 'http://127.0.0.1:' + proxy.address().port + prefix;
  openProxy = await startProxy(openUiSocket);
  openBaseUrl = 'http://127.0.0.1:' + openProxy.address().port + prefix;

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
  openProxy?.close();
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

// The demo backend of the login stack: stopped with SIGSTOP it accepts connections and
// answers nothing until SIGCONT; stopped for good and started again through demo-stack.
function backendSignal(signal) {
  process.kill(Number(fs.readFileSync(path.join(demoDir, 'backend.pid'), 'utf8')), signal);
}

async function whileStalled(body) {
  backendSignal('SIGSTOP');
  try {
    return await body();
  } finally {
    backendSignal('SIGCONT');
  }
}

function demo(action) {
  execFileSync(demoStack, [action, demoDir], { stdio: 'inherit' });
}

// Every visible text of the page against its background, composited through the
// translucent backgrounds above the first opaque one: the ones below WCAG AA (4.5:1, or
// 3:1 for large text). Disabled controls are exempt; a text over a gradient without a
// background colour of its own is left out, since its background is not one colour.
async function contrastFailures(page) {
  return page.evaluate(() => {
    const rgba = (text) => {
      const m = /rgba?\(([^)]+)\)/.exec(text);
      if (!m) return null;
      const p = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [p[0], p[1], p[2], p.length > 3 ? p[3] : 1];
    };
    const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1);
    const luminance = (c) => {
      const f = (v) => (v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      return 0.2126 * f(c[0]) + 0.7152 * f(c[1]) + 0.0722 * f(c[2]);
    };
    const background = (node) => {
      const layers = [];
      for (let n = node; n; n = n.parentElement) {
        const style = getComputedStyle(n);
        const colour = rgba(style.backgroundColor);
        if (colour && colour[3] > 0) {
          layers.push(colour);
          if (colour[3] >= 1) break;
        } else if (style.backgroundImage !== 'none') {
          return null;
        }
      }
      return layers.reverse().reduce((below, layer) => over(layer, below), [255, 255, 255, 1]);
    };
    const failures = [];
    for (const node of document.body.querySelectorAll('*')) {
      const text = [...node.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE)
        .map((n) => n.textContent).join('').trim();
      if (!text || !node.checkVisibility({ opacityProperty: true, visibilityProperty: true })) continue;
      if (node.closest('.visually-hidden, [hidden], :disabled, script, style, noscript')) continue;
      let faded = false;
      for (let n = node; n; n = n.parentElement) if (Number(getComputedStyle(n).opacity) < 1) faded = true;
      const bg = background(node);
      if (faded || !bg) continue;
      const style = getComputedStyle(node);
      const fg = over(rgba(style.color), bg);
      const [light, dark] = [luminance(fg), luminance(bg)].sort((a, b) => b - a);
      const ratio = (light + 0.05) / (dark + 0.05);
      const size = parseFloat(style.fontSize);
      const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
      if (ratio < (large ? 3 : 4.5)) {
        failures.push(node.tagName.toLowerCase() + '.' + [...node.classList].join('.') + ' "' +
          text.slice(0, 30) + '" ' + ratio.toFixed(2));
      }
    }
    return failures;
  });
}

async function inBothThemes(page, check) {
  // Colours are read when they have settled, not halfway through a transition.
  await page.addStyleTag({ content: '*, *::before, *::after { transition: none !important; }' });
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    await page.waitForFunction((theme) => document.documentElement.dataset.bsTheme === theme, colorScheme);
    await check(colorScheme);
  }
  await page.emulateMedia({ colorScheme: 'light' });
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
    // This server asks for a login, so the page offers to log out.
    await page.getByRole('button', { name: 'Log out' }).waitFor();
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
    // The backend's whole milliseconds, and beside them the round trip seen here.
    assert.match(await cards.first().locator('.round-trip').textContent(), /^\s*Round trip \d+(\.\d)? (ms|s)$/);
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

  await t.test('a slow command shows its running time, can be abandoned, and typed text stays', async () => {
    const input = page.locator('#command');
    const cards = page.locator('#results .result-item');
    const before = await cards.count();
    await whileStalled(async () => {
      await input.fill('SET slow 1');
      await input.press('Enter');
      assert.equal(await input.inputValue(), '', 'the input is free for the next command at once');
      const first = page.locator('#results .result-pending:not([hidden])');
      await first.waitFor();
      assert.equal(await first.locator('code').innerText(), 'SET slow 1');
      await page.waitForFunction(() => /^[1-9]\d*\.\d s$/.test(document.querySelector('.result-pending .pending-time')?.textContent));
      // A second command runs beside the first; then text typed while both run.
      await input.fill('ECHO second');
      await input.press('Enter');
      await page.locator('#results .result-pending:not([hidden])').nth(1).waitFor();
      await input.pressSequentially('GET typed-while-running');
      await page.screenshot({ path: path.join(screenshotDir, 'ui-running.png'), animations: 'disabled' });
      await inBothThemes(page, async (theme) => {
        assert.deepEqual(await contrastFailures(page), [], theme);
      });
      await cards.nth(1).getByRole('button', { name: 'Abandon' }).click();
      await page.locator('#results .result-abandoned').waitFor();
      assert.equal(await input.inputValue(), 'GET typed-while-running');
    });
    // The backend answers again: the second command's card takes its place on top.
    await page.locator('#results .result-pending').waitFor({ state: 'detached' });
    assert.equal(await cards.count(), before + 2);
    assert.deepEqual(await card(cards.first()), { label: 'OK', command: 'ECHO second', result: '"second"' });
    const abandoned = cards.nth(1);
    assert.match(await abandoned.locator('.card-header').innerText(), /Abandoned/);
    assert.equal(await abandoned.locator('code').innerText(), 'SET slow 1');
    assert.match(await abandoned.locator('pre').innerText(), /^Stopped waiting after \d/);
    assert.equal(await input.inputValue(), 'GET typed-while-running');

    // Esc in the console abandons the newest command under way.
    await whileStalled(async () => {
      await input.fill('PING');
      await input.press('Enter');
      await page.locator('#results .result-pending:not([hidden])').waitFor();
      await input.press('Escape');
      await page.locator('#results .result-pending').waitFor({ state: 'detached' });
    });
    assert.match(await cards.first().locator('.card-header').innerText(), /Abandoned/);
    await input.fill('');
  });

  await t.test('the info panel and the database list are filled', async () => {
    await page.locator('#info-body details.info-section').first().waitFor();
    const info = await page.locator('#info-body').innerText();
    assert.match(info, /redis_version/);
    // The keys people look for come first; the rest follow.
    const server = page.locator('#info-body details[data-section="Server"] th');
    assert.deepEqual((await server.allInnerTexts()).slice(0, 2), ['redis_version', 'redis_mode']);
    assert.ok(await server.count() > 10);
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

    // A batch on a stalled backend can be given up as well; the form is usable again.
    await whileStalled(async () => {
      await page.locator('#perf-run').click();
      await page.locator('#perf-output').getByRole('button', { name: 'Abandon' }).click();
      await page.locator('#perf-output [role="alert"]').waitFor();
      assert.match(await page.locator('#perf-output').innerText(), /^Abandoned\nStopped waiting after /);
      assert.equal(await page.locator('#perf-run').isDisabled(), false);
    });

    // A batch size of 0 is refused in the form; nothing is sent.
    const sent = [];
    const watch = (request) => { if (request.url().includes('/api/perf/')) sent.push(request.url()); };
    page.on('request', watch);
    await page.locator('#perf-batch-size').fill('0');
    await page.locator('#perf-run').click();
    assert.equal(await page.locator('#perf-batch-size').evaluate((input) => input.validity.valid), false);
    await page.waitForTimeout(200);
    page.off('request', watch);
    assert.deepEqual(sent, []);
    await page.locator('#perf-batch-size').fill('50');
  });

  await t.test('every text meets WCAG AA contrast in light and dark', async () => {
    await runCommand(page, 'NOSUCHCOMMAND');
    await inBothThemes(page, async (theme) => {
      assert.deepEqual(await contrastFailures(page), [], theme);
      if (theme === 'dark') {
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.screenshot({ path: path.join(screenshotDir, 'ui-main-dark.png'), fullPage: true, animations: 'disabled' });
      }
    });
  });

  await t.test('the header and the tiles tell when the backend is gone, and recover by themselves', async () => {
    // A page of its own with a controllable clock, so the 10 s refresh comes on demand.
    const watch = await context.newPage();
    await watch.clock.install();
    await watch.goto(baseUrl + '/');
    const badge = watch.locator('#server-badge');
    await watch.waitForFunction(() => document.getElementById('server-badge').dataset.state === 'ok');
    assert.match(await badge.innerText(), /^Redis \d/);
    const state = () => badge.getAttribute('data-state');
    const until = async (wanted) => {
      await watch.waitForFunction((s) => document.getElementById('server-badge').dataset.state === s, wanted);
    };

    demo('stop-backend');
    try {
      await watch.clock.fastForward(10000);
      await until('error');
      assert.equal(await badge.innerText(), 'Backend unreachable');
      const line = watch.locator('#stats-status');
      assert.match(await line.innerText(), /Backend unreachable\. Figures from .+\. Next try at .+\./);
      assert.equal(await watch.locator('#stats').evaluate((s) => s.classList.contains('is-stale')), true);
      assert.match(await watch.locator('#info-body').innerText(), /Cannot connect to openrpc socket: /);
      await inBothThemes(watch, async (theme) => {
        assert.deepEqual(await contrastFailures(watch), [], theme);
      });
      await watch.screenshot({ path: path.join(screenshotDir, 'ui-backend-down.png'), animations: 'disabled' });
      await watch.setViewportSize({ width: 390, height: 844 });
      assert.equal(await watch.locator('#stats-status').isVisible(), true, 'the phone layout keeps the words');
      await watch.screenshot({ path: path.join(screenshotDir, 'ui-backend-down-phone.png'), animations: 'disabled' });
      await watch.setViewportSize({ width: 1280, height: 900 });
    } finally {
      demo('start-backend');
    }
    await watch.clock.fastForward(5000);
    await until('ok');
    assert.equal(await watch.locator('#stats-status').isVisible(), false);
    assert.equal(await watch.locator('#stats').evaluate((s) => s.classList.contains('is-stale')), false);

    // A backend that takes the connection and never answers: "not answering" after 8 s.
    await whileStalled(async () => {
      await watch.clock.fastForward(10000);
      await watch.waitForTimeout(100);
      assert.equal(await state(), 'ok');
      await watch.clock.fastForward(8000);
      await until('stalled');
      assert.equal(await badge.innerText(), 'Backend not answering');
    });
    // Tries at a stalled backend come at growing intervals: 10 s after the first.
    await watch.clock.fastForward(10000);
    await until('ok');
    await watch.close();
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
    // Back shows the main page again, which finds its session gone.
    await page.goBack();
    await page.waitForURL((url) => url.pathname === prefix + '/login');
    await page.goto(baseUrl + '/');
    assert.equal(new URL(page.url()).pathname, prefix + '/login');
  });

  await t.test('a session that ends while the page is open leads to the login page, and the command waits', async () => {
    await page.goto(baseUrl + '/login');
    assert.equal(await page.locator('#session-note').isVisible(), false);
    await login(page, secret);
    await page.locator('#command').waitFor();
    await context.clearCookies();
    await page.locator('#command').fill('GET kept-for-later');
    await Promise.all([page.waitForURL((url) => url.pathname === prefix + '/login'), page.locator('#command').press('Enter')]);
    const note = page.locator('#session-note');
    await note.waitFor();
    assert.match(await note.innerText(), /^Your session has ended\n.*command you were typing is kept/);
    await inBothThemes(page, async (theme) => {
      assert.deepEqual(await contrastFailures(page), [], theme);
    });
    await page.screenshot({ path: path.join(screenshotDir, 'ui-login-ended.png') });
    await login(page, secret);
    await page.locator('#command').waitFor();
    assert.equal(await page.locator('#command').inputValue(), 'GET kept-for-later');
  });

  await t.test('a page restored from the back-forward cache checks its session again', async () => {
    // Playwright's Chromium keeps no pages for Back, so the restore is announced by hand.
    await context.clearCookies();
    // At once, not at the next 10 s refresh.
    await Promise.all([page.waitForURL((url) => url.pathname === prefix + '/login', { timeout: 3000 }),
      page.evaluate(() => window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true })))]);
  });

  assert.deepEqual(pageErrors, []);
  assert.deepEqual(outsidePrefix, []);
  await page.close();
});

test('with login off there is nothing to log in or out of', async () => {
  const page = await context.newPage();
  const pageErrors = [];
  page.on('pageerror', (err) => pageErrors.push(err.message));
  const probed = page.waitForResponse((response) => new URL(response.url()).pathname === prefix + '/api/');
  await page.goto(openBaseUrl + '/');
  assert.equal(new URL(page.url()).pathname, prefix + '/');
  await probed;
  await page.locator('#info-body details.info-section').first().waitFor();
  assert.equal(await page.locator('#logout-form').isVisible(), false);
  assert.equal(await page.getByRole('button', { name: 'Log out' }).count(), 0);

  // The login page, reached by hand, leads on to the console instead of refusing secrets.
  await page.goto(openBaseUrl + '/login');
  await page.locator('#login-off-note').waitFor();
  assert.equal(await page.locator('#login-form').isVisible(), false);
  await page.screenshot({ path: path.join(screenshotDir, 'ui-login-off.png') });
  await Promise.all([page.waitForNavigation(), page.getByRole('link', { name: 'Open the console' }).click()]);
  assert.equal(new URL(page.url()).pathname, prefix + '/');
  assert.deepEqual(pageErrors, []);
  await page.close();
});
