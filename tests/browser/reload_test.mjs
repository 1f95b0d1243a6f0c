// The page in headless Chromium: its title, heading and greeting, a date line that is the
// server's local time, and a reload by itself after about five seconds that shows a later time.
//   node reload_test.mjs URL SCREENSHOT
import { chromium } from 'playwright-core';

const [url, screenshot] = process.argv.slice(2);

function fail(message) {
  console.error(`FAIL: ${message}`);
  process.exitCode = 1;
}

// "mm/dd/yy HH:MM:SS" under the C locale, or the date alone at midnight.
function parseDateLine(text) {
  const match = /^(\d{2})\/(\d{2})\/(\d{2})(?: (\d{2}):(\d{2}):(\d{2}))?$/.exec(text);
  if (!match) return null;
  const [, month, day, year, hour = '0', minute = '0', second = '0'] = match;
  return new Date(2000 + Number(year), month - 1, day, hour, minute, second);
}

async function dateLine(page) {
  const lines = (await page.locator('body').innerText()).split('\n').map((line) => line.trim());
  return lines.find((line) => parseDateLine(line) !== null);
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  const before = new Date();
  await page.goto(url);
  if ((await page.title()) !== 'HTML CGI Demo2') fail(`title is "${await page.title()}"`);
  const heading = await page.locator('h1').innerText();
  if (heading !== 'Welcome to OpenSSL & Velnor4 CGI scripts') fail(`heading is "${heading}"`);
  if (!(await page.locator('body').innerText()).includes('Hello, CGI Velnor world!')) {
    fail('no greeting');
  }
  const first = await dateLine(page);
  const after = new Date();
  const shown = first && parseDateLine(first);
  // Between the request and its answer, to the whole second the line shows.
  if (!shown) fail('no date line');
  else if (shown < before - 1_000 || shown > after) fail(`date line ${first} is not the local time`);

  // The page asks for a reload every 5 seconds; however busy the machine, it comes.
  await page.waitForEvent('load', { timeout: 0 });
  const second = await dateLine(page);
  const later = second && parseDateLine(second);
  if (!later || later - shown < 4_000) fail(`after the reload the date line is ${second}, was ${first}`);
  await page.screenshot({ path: screenshot });
  console.log(`title, heading and greeting shown; ${first} became ${second} by itself`);
} finally {
  await browser.close();
}
console.log(process.exitCode ? '0 passed, 1 failed' : '1 passed, 0 failed');
