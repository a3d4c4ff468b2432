// The web machine in a real Chromium: stepped, it must be the headless
// capture frame for frame and sample for sample; in real time it must keep
// 70 retraces a second with sound; bad tune files must end as natively.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import {
  SITE, capture, clickStart, differingPixels, launchBrowser, openPage, readIndexedPng, readPng,
  startServer,
} from "./support.mjs";

// Key scripts for musicdisk-capture, and the same keys as DOM events: the
// card typed at the sound card screen, then keys held from one retrace to the
// next. The first case is the reference run; the others cover the other two
// cards.
const CASES = [
  { name: "Sound Blaster", keys: "2 @500:3 @900:esc", card: "Digit2",
    events: [[500, "Digit3"], [900, "Escape"]], shotEvery: 50 },
  { name: "PC speaker", keys: "1 @450:esc", card: "Digit1", events: [[450, "Escape"]], shotEvery: 50 },
  { name: "Sound Blaster Pro", keys: "3 @450:esc", card: "Digit3", events: [[450, "Escape"]], shotEvery: 50 },
];
const LAST_SHOT = 3000;

let server, base, browser, work;
before(async () => {
  ({ server, base } = await startServer());
  browser = await launchBrowser();
  work = fs.mkdtempSync(path.join(os.tmpdir(), "musicdisk-web-"));
});
after(async () => {
  await browser?.close();
  server?.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const call = (page, name, ...args) =>
  page.evaluate((n, a) => window.musicdisk[n](...a), name, args);

// Steps the page to its end; returns the frame it ended at.
async function stepToEnd(page) {
  for (let i = 0; i < 100; ++i) {
    const r = await call(page, "step", 10000);
    if (r.exited) return r.frame;
  }
  throw new Error("the program did not end");
}

function textScreen(trace) {
  const last = trace[trace.length - 1];
  assert.equal(last.op, "text_screen");
  return last.rows;
}

const shotPath = (dir, f) => path.join(dir, `frame_${String(f).padStart(6, "0")}.png`);

// Steps the page to `frame`, the program waiting in it, and checks that the
// canvas shows the captured frame exactly.
async function stepAndCompare(page, from, frame, shotDir) {
  const r = await call(page, "step", frame - from);
  assert.ok(!r.exited, `the program ended before frame ${frame}`);
  assert.equal(r.frame, frame);
  const want = readIndexedPng(shotPath(shotDir, frame));
  const state = await call(page, "state");
  assert.deepEqual([state.width, state.height], [want.width, want.height], `frame ${frame} size`);
  const got = Buffer.from(await call(page, "canvasPixels"), "base64");
  assert.equal(differingPixels(got, want.rgba), 0, `canvas pixels differ at frame ${frame}`);
}

for (const c of CASES) {
  test(`stepped, ${c.name}: the page equals the headless capture frame for frame and sample for sample`, async () => {
    const shots = [];
    for (let f = c.shotEvery; f <= LAST_SHOT; f += c.shotEvery) shots.push(f);
    const reference = capture(c.keys, shots, path.join(work, c.card));
    assert.equal(reference.code, 0);
    const expectedShots = shots.filter((f) => fs.existsSync(shotPath(reference.dir, f)));
    assert.ok(expectedShots.length >= 8, `only ${expectedShots.length} shots in mode 13h`);

    const { page, errors } = await openPage(browser, `${base}/all/?step`);
    await clickStart(page);
    await page.keyboard.press(c.card);  // at the sound card screen, as typed ahead in the script
    // Unstepped, the program runs up to its first retrace and waits there.
    await page.waitForFunction(() => window.musicdisk.state().frame === 1);

    // A key goes down while its retrace waits and up in the next, as in the script.
    const keys = new Map();
    for (const [f, code] of c.events) {
      keys.set(f, ["down", code]);
      keys.set(f + 1, ["up", code]);
    }
    const checkpoints = [...new Set([...expectedShots, ...keys.keys()])].sort((a, b) => a - b);
    let frame = 1;
    for (const target of checkpoints) {
      if (expectedShots.includes(target)) {
        await stepAndCompare(page, frame, target, reference.dir);
      } else {
        const r = await call(page, "step", target - frame);
        assert.equal(r.frame, target);
      }
      frame = target;
      const key = keys.get(frame);
      if (key) await page.keyboard[key[0]](key[1]);
    }
    await stepToEnd(page);

    assert.equal((await call(page, "state")).exitCode, 0);
    assert.deepEqual(await call(page, "textRows"), textScreen(reference.trace), "the end screen");
    const samples = Buffer.from(await call(page, "samples"), "base64");
    assert.equal(samples.length, reference.samples.length, "sample count");
    assert.ok(samples.equals(reference.samples), "the kit's samples");
    assert.ok(await page.$eval("#ended", (e) => !e.hidden && e.textContent.includes("exit code 0")));

    // "Run again" starts the same program afresh.
    await page.click("#again");
    await page.keyboard.press(c.card);
    await page.waitForFunction(() => window.musicdisk.state().frame === 1);
    await stepAndCompare(page, 1, expectedShots[0], reference.dir);
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test("in real time: 70 retraces a second, the AudioContext running and not silent; a hidden tab pauses", async () => {
  const { page, errors } = await openPage(browser, `${base}/all/`);
  await clickStart(page);
  await page.keyboard.press("Digit2");
  await page.waitForFunction(() => window.musicdisk.state().mode === 0x13, { timeout: 5000 });
  const levels = [];
  let early;
  for (let s = 0; s < 20; ++s) {
    await new Promise((r) => setTimeout(r, 1000));
    levels.push(await call(page, "audioLevel"));
    if (s === 4) early = await call(page, "stats");
  }
  const stats = await call(page, "stats");
  // The retrace rate over the last 15 s, by the page's clock.
  const rate = ((stats.frame - early.frame) * 1000) / (stats.now - early.now);
  const intervals = stats.presents.slice(1).map((t, i) => t - stats.presents[i]);
  intervals.sort((a, b) => a - b);
  const pct = (p) => intervals[Math.floor((intervals.length - 1) * p)].toFixed(2);
  console.log(`# retraces/s ${rate.toFixed(3)}; presented frames ${stats.presents.length}, ` +
              `intervals ms p1 ${pct(0.01)} p50 ${pct(0.5)} p99 ${pct(0.99)} max ${pct(1)}; ` +
              `schedule restarts ${stats.rebases}; audio ${stats.audioState} at ${stats.audioRate} Hz, ` +
              `feed ${JSON.stringify(stats.feed)}, base latency ${stats.baseLatency}, ` +
              `levels max ${Math.max(...levels).toFixed(3)}`);
  assert.ok(Math.abs(rate - 70) <= 0.7, `retrace rate ${rate}`);
  assert.equal(stats.audioState, "running");
  assert.equal(stats.audioRate, 24350);
  assert.equal(stats.audioPath, "direct at 24350 Hz");
  assert.ok(Math.max(...levels) > 0.01, `the output is silent: ${levels}`);

  // A hidden tab sleeps in its retrace with the sound suspended, and comes
  // back at 70 a second, not with a burst of the retraces it missed.
  const look = () => page.evaluate(() => ({ frame: window.musicdisk.stats().frame,
                                            audio: window.musicdisk.stats().audioState }));
  const other = await browser.newPage();
  await other.bringToFront();
  await new Promise((r) => setTimeout(r, 300));
  const hidden = await look();
  await new Promise((r) => setTimeout(r, 2000));
  const stillHidden = await look();
  assert.equal(stillHidden.frame, hidden.frame, "retraces went on in a hidden tab");
  assert.equal(stillHidden.audio, "suspended");
  await page.bringToFront();
  await new Promise((r) => setTimeout(r, 1000));
  const back = await look();
  assert.ok(back.frame - hidden.frame <= 90, `a burst after the pause: ${back.frame - hidden.frame} retraces in 1 s`);
  assert.ok(back.frame - hidden.frame >= 35, "the page did not resume");
  assert.equal(back.audio, "running");
  await other.close();
  assert.deepEqual(errors, []);
  await page.close();
});

test("a missing tune file ends with code 36 and the native message", async () => {
  const dir = path.join(work, "no-tezo01");
  fs.mkdirSync(dir, { recursive: true });
  for (const n of [2, 3, 4, 5]) fs.copyFileSync(path.join(SITE, `tezo0${n}.dat`), path.join(dir, `tezo0${n}.dat`));
  const native = capture("2", [], path.join(work, "load-error"), dir);
  assert.equal(native.code, 36);

  const { page, errors } = await openPage(browser, `${base}/no-tezo01/?step`);
  await clickStart(page);
  await page.keyboard.press("Digit2");
  await stepToEnd(page);
  const state = await call(page, "state");
  assert.equal(state.exitCode, 36);
  const rows = await call(page, "textRows");
  assert.ok(rows.some((r) => r.includes("Error Reading Module !")), rows.join("\n"));
  assert.deepEqual(rows, textScreen(native.trace));
  // The page names the file and why, as the native program does below the screen.
  const message = await page.$eval("#message", (e) => (e.hidden ? "" : e.textContent));
  assert.match(message, /cannot open tezo01\.dat: the server answered 404/);
  // The browser reports the failed fetch itself; nothing else may go wrong.
  assert.deepEqual(errors.filter((e) => !/404.*\/tezo01\.dat\)$/.test(e)), []);
  await page.close();
});

test("a page without the tune files says so instead of a blank canvas", async () => {
  const { page } = await openPage(browser, `${base}/no-tunes/`);
  await page.waitForSelector("#message:not([hidden])", { timeout: 30000 });
  const message = await page.$eval("#message", (e) => e.textContent);
  assert.match(message, /tezo01\.dat/);
  assert.ok(await page.$eval("#starter", (e) => e.hidden), "no start button");
  await page.close();
});

const PHONE = { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const PHONE_LANDSCAPE = { width: 844, height: 390, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const DESKTOP = { width: 1200, height: 750 };

// The centre of hit box `i` of `list` ("cards" or "tunes"), in the page's pixels.
const boxCentre = (page, list, i) => page.evaluate((l, k) => {
  const [left, top, right, bottom] = window.musicdisk.hitBoxes()[l][k];
  const r = document.getElementById("screen").getBoundingClientRect();
  return { x: r.left + r.width * (left + right) / 2, y: r.top + r.height * (top + bottom) / 2 };
}, list, i);

test("by touch on a phone: a tap starts, card 2's line and the third tune's name play as keys 2 and 3, the end control ends", async () => {
  const reference = capture("2 @500:3 @900:esc", [], path.join(work, "touch"));
  assert.equal(reference.code, 0);
  const { page, errors } = await openPage(browser, `${base}/all/?step`, PHONE);
  await page.waitForSelector("#starter:not([hidden])", { timeout: 30000 });
  // A tap where the picture will be, not on the button, starts the show.
  const canvas = await page.$eval("#screen", (e) => { const r = e.getBoundingClientRect(); return { x: r.left, y: r.top }; });
  await page.touchscreen.tap(canvas.x + 4, canvas.y + 4);
  await page.waitForFunction(() => window.musicdisk.state().running);
  const card = await boxCentre(page, "cards", 1);
  await page.touchscreen.tap(card.x, card.y);
  await page.waitForFunction(() => window.musicdisk.state().frame === 1);
  assert.equal((await call(page, "step", 499)).frame, 500);
  const tune = await boxCentre(page, "tunes", 2);
  await page.touchscreen.tap(tune.x, tune.y);
  assert.equal((await call(page, "step", 400)).frame, 900);
  assert.match(await page.title(), /^Stardust Memories - .*\(tezo03\.dat\)$/);
  const end = await page.$eval("#end", (e) => { const r = e.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; });
  await page.touchscreen.tap(end.x, end.y);
  await stepToEnd(page);
  assert.equal((await call(page, "state")).exitCode, 0);
  assert.deepEqual(await call(page, "textRows"), textScreen(reference.trace), "the end screen");
  const samples = Buffer.from(await call(page, "samples"), "base64");
  assert.ok(samples.equals(reference.samples), "the taps gave other sound than the keys");
  assert.deepEqual(errors, []);
  await page.close();
});

// The screenshot of the picture's box against the frame scaled by nearest
// neighbour: each screen pixel must be one of the frame's pixels its 3x3
// neighbourhood maps to (the box's edges may fall between device pixels).
function uncovered(shot, frame) {
  let bad = 0;
  const at = (buf, w, x, y) => (y * w + x) * 4;
  for (let y = 0; y < shot.height; ++y) {
    for (let x = 0; x < shot.width; ++x) {
      const p = at(shot.rgba, shot.width, x, y);
      let ok = false;
      for (let dy = -1; dy <= 1 && !ok; ++dy) {
        for (let dx = -1; dx <= 1 && !ok; ++dx) {
          const sx = Math.min(frame.width - 1, Math.max(0, Math.floor((x + 0.5 + dx) * frame.width / shot.width)));
          const sy = Math.min(frame.height - 1, Math.max(0, Math.floor((y + 0.5 + dy) * frame.height / shot.height)));
          const q = at(frame.rgba, frame.width, sx, sy);
          ok = shot.rgba[p] === frame.rgba[q] && shot.rgba[p + 1] === frame.rgba[q + 1] &&
               shot.rgba[p + 2] === frame.rgba[q + 2];
        }
      }
      if (!ok) ++bad;
    }
  }
  return bad;
}

for (const [name, viewport] of [["portrait phone", PHONE], ["landscape phone", PHONE_LANDSCAPE], ["desktop", DESKTOP]]) {
  test(`${name}: a 4:3 picture that no control covers; its screenshot in the title's hold is the native frame`, async () => {
    const reference = capture("2", [200], path.join(work, `layout-${viewport.width}`));
    const frame = readIndexedPng(shotPath(reference.dir, 200));
    const { page, errors } = await openPage(browser, `${base}/all/?step`, { ...viewport, deviceScaleFactor: 1 });
    await clickStart(page);
    await page.keyboard.press("Digit2");
    await page.waitForFunction(() => window.musicdisk.state().frame === 1);
    assert.equal((await call(page, "step", 199)).frame, 200);
    const layout = await page.evaluate(() => {
      const box = (e) => { const r = e.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
      const visible = [...document.querySelectorAll("button, #bar p")].filter((e) => e.getClientRects().length > 0);
      return { picture: box(document.getElementById("screen")), controls: visible.map((e) => ({ id: e.id, ...box(e) })),
               width: innerWidth, height: innerHeight };
    });
    const p = layout.picture;
    const w = p.right - p.left, h = p.bottom - p.top;
    assert.ok(Math.abs(w * 3 - h * 4) <= 4, `the picture is ${w}x${h}, not 4:3`);
    assert.ok(p.left >= 0 && p.top >= 0 && p.right <= layout.width + 0.5 && p.bottom <= layout.height + 0.5, "inside the page");
    if (viewport.height > viewport.width) assert.ok(Math.abs(w - layout.width) < 1, "full width in portrait");
    else assert.ok(h >= layout.height * 0.85, `only ${h} of ${layout.height} high`);
    for (const c of layout.controls) {
      const apart = c.right <= p.left || c.left >= p.right || c.bottom <= p.top || c.top >= p.bottom;
      assert.ok(apart, `${c.id || "a control"} lies over the picture`);
    }
    // The pointer rests on the picture.
    await page.mouse.move(p.left + w / 2, p.top + h / 2);
    await page.mouse.move(p.left + w - 3, p.top + 3);
    const shot = readPng(await page.screenshot({ clip: { x: p.left, y: p.top, width: w, height: h } }));
    assert.equal(uncovered(shot, frame), 0, "pixels of the screenshot are not the native frame's");
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test("offline: after one visit, a reload with the network cut plays the disk", async () => {
  const own = await startServer();
  const { page, errors } = await openPage(browser, `${own.base}/all/?step`);
  await page.waitForSelector("#starter:not([hidden])", { timeout: 30000 });
  await page.evaluate(async () => {
    const registration = await navigator.serviceWorker.ready;
    // The worker's install kept every file.
    const names = await caches.keys();
    if (!names.some((n) => n.startsWith("musicdisk-"))) throw new Error(`no cache: ${names}`);
    return registration.active.state;
  });
  const cached = await page.evaluate(async () => {
    const cache = await caches.open((await caches.keys()).find((n) => n.startsWith("musicdisk-")));
    return (await cache.keys()).map((r) => new URL(r.url).pathname.split("/").pop()).sort();
  });
  for (const f of ["", "musicdisk.wasm", "musicdisk.js", "page.js", "tezo01.dat", "tezo05.dat", "icon-512.png"])
    assert.ok(cached.includes(f), `${f || "the page"} is not kept: ${cached}`);
  // A phone may add it to its home screen: the browser finds nothing missing.
  const cdp = await page.createCDPSession();
  assert.deepEqual((await cdp.send("Page.getInstallabilityErrors")).installabilityErrors, []);
  own.server.closeAllConnections();
  await new Promise((r) => own.server.close(r));
  await page.reload({ waitUntil: "load" });
  await clickStart(page);
  await page.keyboard.press("Digit2");
  await page.waitForFunction(() => window.musicdisk.state().frame === 1);
  const r = await call(page, "step", 700);
  assert.equal(r.frame, 701);
  assert.equal((await call(page, "state")).mode, 0x13);
  assert.match(await page.title(), /\(tezo01\.dat\)$/);
  const samples = Buffer.from(await call(page, "samples"), "base64");
  assert.ok(samples.some((v) => v !== 0x80), "silence");
  // Only the reload's own failed fetches, none of the disk's files missing.
  assert.deepEqual(errors.filter((e) => !/ERR_CONNECTION_REFUSED|Failed to fetch|FetchEvent/.test(e)), []);
  await page.close();
});

test("with the kit's 24,350 Hz context refused, the sound runs at the browser's rate, resampled, and is not silent", async () => {
  const { page, errors } = await openPage(browser, `${base}/all/?refuse-kit-rate`);
  await clickStart(page);
  await page.keyboard.press("Digit2");
  await page.waitForFunction(() => window.musicdisk.state().mode === 0x13, { timeout: 5000 });
  await new Promise((r) => setTimeout(r, 3000));
  const levels = [];
  for (let s = 0; s < 6; ++s) {
    await new Promise((r) => setTimeout(r, 500));
    levels.push(await call(page, "audioLevel"));
  }
  const stats = await call(page, "stats");
  console.log(`# refused: audio ${stats.audioState} at ${stats.audioRate} Hz, ${stats.audioPath}, ` +
              `feed ${JSON.stringify(stats.feed)}, levels max ${Math.max(...levels).toFixed(3)}`);
  assert.equal(stats.audioState, "running");
  assert.notEqual(stats.audioRate, 24350);
  assert.equal(stats.audioPath, `resampled 24350 -> ${stats.audioRate} Hz, windowed sinc`);
  assert.ok(Math.max(...levels) > 0.01, `the output is silent: ${levels}`);
  assert.ok(stats.feed.played > stats.audioRate, "less than a second played");
  assert.deepEqual(errors, []);
  await page.close();
});

// In-place radix-2 FFT of re/im (length a power of two).
function fft(re, im) {
  const n = re.length;
  for (let i = 1, j = 0; i < n; ++i) {
    let bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) { [re[i], re[j]] = [re[j], re[i]]; [im[i], im[j]] = [im[j], im[i]]; }
  }
  for (let len = 2; len <= n; len <<= 1) {
    const a = -2 * Math.PI / len;
    for (let i = 0; i < n; i += len) {
      for (let k = 0; k < len / 2; ++k) {
        const c = Math.cos(a * k), s = Math.sin(a * k);
        const xr = re[i + k + len / 2] * c - im[i + k + len / 2] * s;
        const xi = re[i + k + len / 2] * s + im[i + k + len / 2] * c;
        re[i + k + len / 2] = re[i + k] - xr; im[i + k + len / 2] = im[i + k] - xi;
        re[i + k] += xr; im[i + k] += xi;
      }
    }
  }
}

// The power of `x` (at `rate`) in bands of `width` Hz up to `top` Hz, and
// what lies above `top`, as fractions of the whole: Hann window, zero-padded.
function bandPowers(x, rate, width, top) {
  let n = 1;
  while (n < x.length) n <<= 1;
  const re = new Float64Array(n), im = new Float64Array(n);
  let mean = 0;
  for (const v of x) mean += v / x.length;
  for (let i = 0; i < x.length; ++i) re[i] = (x[i] - mean) * (0.5 - 0.5 * Math.cos(2 * Math.PI * i / (x.length - 1)));
  fft(re, im);
  const bands = new Array(Math.ceil(top / width)).fill(0);
  let above = 0, total = 0;
  for (let k = 1; k < n / 2; ++k) {
    const f = k * rate / n, p = re[k] * re[k] + im[k] * im[k];
    total += p;
    if (f < top) bands[Math.floor(f / width)] += p;
    else above += p;
  }
  return { bands: bands.map((b) => b / total), above: above / total };
}

test("the worklet's resampling keeps the kit's spectrum and adds nothing above it", async () => {
  const { page, errors } = await openPage(browser, `${base}/all/?step`);
  await clickStart(page);
  await page.keyboard.press("Digit2");
  await page.waitForFunction(() => window.musicdisk.state().frame === 1);
  await call(page, "step", 1500);  // the menu, the first tune playing
  const state = await call(page, "state");
  const all = Buffer.from(await call(page, "samples"), "base64");
  const channels = state.channels, kitRate = state.kitRate;
  const frames = 8000;
  const tail = all.subarray(all.length - frames * channels);
  const input = Float64Array.from({ length: frames }, (_, i) => (tail[i * channels] - 128) / 128);
  const from = 2048, length = 4096;  // away from the edges of what was fed
  for (const rate of [48000, 44100, 16000]) {
    const bytes = Buffer.from(await call(page, "resampled", tail.toString("base64"), channels, frames / kitRate, rate), "base64");
    const output = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
    const ratio = rate / kitRate;
    const out = output.subarray(Math.round(from * ratio), Math.round((from + length) * ratio));
    const nyquist = Math.min(kitRate, rate) / 2;
    const top = 0.85 * nyquist;
    const a = bandPowers(input.subarray(from, from + length), kitRate, 250, top);
    const b = bandPowers(out, rate, 250, top);
    const distance = a.bands.reduce((sum, v, i) => sum + Math.abs(v - b.bands[i]), 0) / 2;
    // What the output holds above the kit's Nyquist frequency: images of the kit's spectrum.
    const images = rate > kitRate ? bandPowers(out, rate, 250, kitRate / 2).above : 0;
    console.log(`# ${kitRate} -> ${rate} Hz: band distance ${distance.toFixed(4)}, ` +
                `above ${top.toFixed(0)} Hz in ${a.above.toFixed(4)} out ${b.above.toFixed(4)}, images ${images.toExponential(2)}`);
    assert.ok(distance < 0.03, `${rate} Hz: the spectrum moved (${distance})`);
    assert.ok(images < 1e-4, `${rate} Hz: images above the kit's Nyquist (${images})`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("keys with Ctrl or Meta are left to the browser; the same key alone is the program's", async () => {
  const { page, errors } = await openPage(browser, `${base}/all/?step`);
  await clickStart(page);
  await page.evaluate(() => {
    window.seen = [];
    window.addEventListener("keydown", (e) => window.seen.push([e.code, e.ctrlKey || e.metaKey, e.defaultPrevented]));
  });
  for (const modifier of ["Control", "Meta"]) {
    await page.keyboard.down(modifier);
    await page.keyboard.press("Digit2");
    await page.keyboard.up(modifier);
  }
  await new Promise((r) => setTimeout(r, 400));
  assert.equal((await call(page, "state")).frame, 0, "a shortcut chose the sound card");
  await page.keyboard.press("Digit2");
  await page.waitForFunction(() => window.musicdisk.state().frame === 1);
  const seen = await page.evaluate(() => window.seen.filter(([code]) => code === "Digit2"));
  assert.deepEqual(seen, [["Digit2", true, false], ["Digit2", true, false], ["Digit2", false, true]]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a new build's service worker replaces the cache the last one kept", { timeout: 60000 }, async () => {
  // The same site with another build's worker: its cache has another name.
  const next = path.join(work, "next-build");
  fs.cpSync(SITE, next, { recursive: true });
  const worker = path.join(next, "service-worker.js");
  const text = fs.readFileSync(worker, "utf8");
  const version = text.match(/const VERSION = "([0-9a-f]{16})";/);
  assert.ok(version, "the worker names its build");
  fs.writeFileSync(worker, text.replace(version[0], 'const VERSION = "0123456789abcdef";'));

  const first = await startServer();
  const port = first.server.address().port;
  const { page, errors } = await openPage(browser, `${first.base}/all/`);
  const caches0 = await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    return caches.keys();
  });
  assert.deepEqual(caches0, [`musicdisk-${version[1]}`]);
  first.server.closeAllConnections();
  await new Promise((r) => first.server.close(r));

  const second = await startServer(next, port);
  try {
    await page.evaluate(async () => (await navigator.serviceWorker.getRegistration()).update());
    await page.waitForFunction(async () => {
      const names = await caches.keys();
      return names.length === 1 && names[0] === "musicdisk-0123456789abcdef";
    }, { timeout: 10000, polling: 200 });
  } finally {
    second.server.closeAllConnections();
    second.server.close();
  }
  assert.deepEqual(errors, []);
  await page.close();
});
