// What every page test needs: the fake Douyin program, the real Ombrix in serve mode in a
// fresh working folder pointed at it, and the machine's Chromium through Playwright.
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { before, after } = require('node:test');
const { chromium } = require('playwright-core');

// Resolved here: the programs are started from folders of their own, where a relative path would miss.
const BUILD_DIR = path.resolve(process.env.OMBRIX_BUILD_DIR || path.resolve(__dirname, '../../../build'));
const PROGRAM = path.join(BUILD_DIR, 'ombrix-recorder');
const FAKE_DOUYIN = path.join(BUILD_DIR, 'tests/page/fake_douyin_server');
const CHROMIUM = process.env.OMBRIX_CHROMIUM || '/usr/bin/chromium';

// Only a safety net for a broken build: both programs are up in well under a second.
const START_DEADLINE_MS = 60000;

// Programs started here; whatever a failed run leaves is ended with the test process.
const children = new Set();
process.on('exit', () => {
  for (const child of children) child.kill('SIGKILL');
});

function track(child) {
  children.add(child);
  child.once('exit', () => children.delete(child));
  return child;
}

// The first line of `child`'s standard output that `match` accepts.
function firstLine(child, match, what) {
  return new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(what + ' did not start in time')), START_DEADLINE_MS);
    lines.on('line', (line) => {
      const value = match(line);
      if (value === undefined) return;
      clearTimeout(timer);
      resolve(value);
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(what + ' exited with ' + code + ' before it was ready'));
    });
  });
}

function exited(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve(child.exitCode);
  return new Promise((resolve) => child.once('exit', (code) => resolve(code)));
}

// The fake Douyin (`args`: its command line, e.g. ['--refuse-web-enter']); serves until stop().
async function startFakeDouyin(args = []) {
  const child = track(spawn(FAKE_DOUYIN, args, { stdio: ['pipe', 'pipe', 'inherit'] }));
  const ready = await firstLine(child, (line) => (line.startsWith('{') ? JSON.parse(line) : undefined), 'fake Douyin');
  return {
    ...ready,
    async stop() {
      child.stdin.end();
      await exited(child);
    },
  };
}

// A streamer record as the data file holds it.
function streamer(id, fields) {
  return {
    id,
    name: '',
    avatar: '',
    platform: 'douyin',
    url: 'https://live.douyin.com/' + id,
    status: 'undetected',
    recordStrategy: 'auto',
    recordMode: 'video',
    ...fields,
  };
}

// The real program in serve mode.
//   fake: the fake Douyin; manifest: 'v104' or 'v105' (the update manifest served);
//   chrome: 'present' (the machine's), 'missing' (no candidate, chrome_path a missing
//   file, which a test may create later), streamers / settings: the data file's content
//   (settings may be a function of the working folder).
//   config: further config.ini lines (after the [network] ones); cookie: douyin_cookie;
//   prepare(dir): puts more in the working folder before the program starts.
//   env: more environment variables for the program (TZ, for one).
async function startOmbrix({ fake, manifest = 'v104', chrome = 'present', streamers, settings, config = [], cookie = '',
  prepare, env: moreEnv = {} } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'ombrix-page-'));
  const chromePath = chrome === 'missing' ? path.join(dir, 'chrome-to-install') : CHROMIUM;
  fs.writeFileSync(path.join(dir, 'config.ini'), [
    `douyin_cookie = ${cookie}`,
    '[endpoints]',
    `update_manifest_url = https://www.douyin.com/${manifest}/Ombrix/version.json`,
    'download_page_url = https://ombrix.example/download',
    '[network]',
    `connect_to = ${fake.connectTo}`,
    `ca_file = ${fake.caFile}`,
    `chrome_path = ${chromePath}`,
    // The automatic cleanup off unless a test turns it on: this machine's disk may have
    // less free than the default keeps, and the tests' recordings would go.
    '[storage]',
    'keep_free_gb = 0',
    ...config,
    '',
  ].join('\n'));
  if (streamers || settings) {
    fs.mkdirSync(path.join(dir, 'data'), { recursive: true });
    const data = { streamers: streamers || [] };
    if (settings) data.settings = typeof settings === 'function' ? settings(dir) : settings;
    fs.writeFileSync(path.join(dir, 'data', 'streamers.json'), JSON.stringify(data, null, 2));
  }

  if (prepare) prepare(dir);

  // Desktop actions land in a stub: xdg-open writes what it was asked to open.
  const bin = path.join(dir, 'bin');
  fs.mkdirSync(bin);
  const opened = path.join(dir, 'opened.txt');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o755 });

  const env = { ...process.env, ...moreEnv, PATH: bin + ':' + process.env.PATH };
  if (chrome === 'missing') env.OMBRIX_CHROME_CANDIDATES = '';
  // The program on `listen`; its log is appended to across restarts.
  async function launch(listen) {
    const stderr = fs.openSync(path.join(dir, 'serve-stderr.txt'), 'a');
    const started = track(spawn(PROGRAM, ['serve', '--listen', listen], { cwd: dir, env, stdio: ['ignore', 'pipe', stderr] }));
    fs.closeSync(stderr);
    const address = await firstLine(started, (line) => {
      const m = /^Ombrix serve: (http:\/\/\S+)$/.exec(line);
      return m ? m[1] : undefined;
    }, 'ombrix-recorder serve');
    started.stdout.resume();
    return { started, address };
  }
  let { started: child, address: url } = await launch('127.0.0.1:0');

  return {
    url,
    dir,
    chromePath,
    dataFile: () => JSON.parse(fs.readFileSync(path.join(dir, 'data', 'streamers.json'), 'utf8')),
    opened: () => (fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
    log: () => fs.readFileSync(path.join(dir, 'serve-stderr.txt'), 'utf8'),
    // Stopped (SIGTERM, exit code 0 expected) and started again in the same folder on the
    // same port, as a service manager would: it comes back with a new session token.
    async restart({ down } = {}) {
      child.kill('SIGTERM');
      assert.equal(await exited(child), 0, 'serve mode must exit 0 on SIGTERM');
      if (down) await down();
      const port = new URL(url).port;
      ({ started: child } = await launch('127.0.0.1:' + port));
    },
    // SIGTERM and the exit code, which must be 0.
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const code = await exited(child);
      return code;
    },
    cleanUp() {
      fs.rmSync(dir, { recursive: true, force: true });
    },
  };
}

async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage', '--no-first-run', '--no-default-browser-check'],
  });
}

// The page of `ombrix` in a fresh context that reaches nothing but loopback (`blocked`
// lists what else it tried), with its console lines and message boxes recorded.
// timezoneId: the browser's time zone (the machine's by default); inAddedOrder: the list
// shows the streamers as added (the view a user may choose) rather than live ones first.
async function openPage(browser, ombrix, { viewport = { width: 1024, height: 768 }, timezoneId, inAddedOrder } = {}) {
  const context = await browser.newContext({ viewport, locale: 'zh-CN', isMobile: viewport.width < 600, timezoneId });
  if (inAddedOrder) {
    await context.addInitScript(() => localStorage.setItem('ombrix-list-view', JSON.stringify({ sort: 'added' })));
  }
  // Waits end when the page is ready; the limit is only a safety net for a broken run.
  context.setDefaultTimeout(90000);
  const blocked = [];
  await context.route((url) => !['127.0.0.1', 'localhost'].includes(url.hostname), (route) => {
    blocked.push(route.request().url());
    return route.abort();
  });
  const page = await context.newPage();
  const consoleLines = [];
  page.on('console', (message) => consoleLines.push(message.text()));
  const dialogs = new Dialogs(page);
  await page.goto(ombrix.url);
  return { context, page, consoleLines, dialogs, blocked };
}

// The page never blocks on a native message box: every alert() seen is listed here, and
// a suite with one fails.
const alertsSeen = [];

// Confirmation boxes: each one is recorded and answered (OK unless a test asked for
// Cancel), and a test can wait for the next one.
class Dialogs {
  constructor(page) {
    this.seen = [];
    this.waiters = [];
    this.answers = [];
    page.on('dialog', async (dialog) => {
      const entry = { type: dialog.type(), message: dialog.message() };
      if (entry.type === 'alert') alertsSeen.push(entry.message);
      this.seen.push(entry);
      const accept = this.answers.length > 0 ? this.answers.shift() : true;
      if (accept) await dialog.accept();
      else await dialog.dismiss();
      const waiter = this.waiters.shift();
      if (waiter) waiter(entry);
    });
  }

  // The next box not yet waited for; rejected when none comes (a safety net only).
  next() {
    const index = this.taken || 0;
    this.taken = index + 1;
    if (index < this.seen.length) return Promise.resolve(this.seen[index]);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no message box appeared')), 90000);
      this.waiters.push((entry) => {
        clearTimeout(timer);
        resolve(entry);
      });
    });
  }

  // The next box is answered with Cancel.
  cancelNext() {
    this.answers.push(false);
  }
}

// Polls `condition` until it holds; the deadline is only a safety net.
async function waitFor(condition, what = 'condition', deadlineMs = 90000) {
  const deadline = Date.now() + deadlineMs;
  while (!(await condition())) {
    if (Date.now() > deadline) throw new Error(what + ' never became true');
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// The set-up every suite shares; call it inside describe(). Before the suite: one fake
// Douyin and one Chromium. The suite's programs start through it, and after the suite
// each is stopped (serve mode must exit 0 on SIGTERM) and its folder removed.
//   startOmbrix(options): the program (options as startOmbrix's, fake included);
//   openPage(ombrix): its page (see openPage); open(options): both, as { ombrix, ...page }.
// fakeArgs: the fake Douyin's command line.
function pageSuite({ fakeArgs = [] } = {}) {
  let fake;
  let browser;
  const started = [];

  before(async () => {
    fake = await startFakeDouyin(fakeArgs);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    assert.deepEqual(alertsSeen, [], 'the page showed native message boxes');
    for (const ombrix of started) {
      assert.equal(await ombrix.stop(), 0, 'serve mode must exit 0 on SIGTERM');
      ombrix.cleanUp();
    }
    await fake?.stop();
  });

  const suite = {
    async startOmbrix(options = {}) {
      const ombrix = await startOmbrix({ fake, ...options });
      started.push(ombrix);
      return ombrix;
    },
    openPage(ombrix, options) {
      return openPage(browser, ombrix, options);
    },
    async open(options = {}) {
      const ombrix = await suite.startOmbrix(options);
      return { ombrix, ...(await suite.openPage(ombrix, options)) };
    },
  };
  return suite;
}

// The text of the next notice (toast) holding `text`, once it shows.
async function toastText(page, text) {
  const notice = page.locator('.toast .toast-text', { hasText: text }).last();
  await notice.waitFor();
  return notice.textContent();
}

module.exports = { pageSuite, streamer, waitFor, toastText };
