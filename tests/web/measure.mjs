// Figures for the web build, printed, never judged: page weight, time from
// the click to the first frames, the CPU of all of Chromium's processes over
// 20 s of the menu against the browser's floor (a bare page that only puts a
// canvas of the same size on screen every frame) and against the native
// program with its X server, where each one's time goes (process and
// thread), and the intervals between presented frames.
//
//   tools/web.sh --measure
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { SITE, clickStart, launchBrowser, openPage, startServer } from "./support.mjs";

const MENU_SECONDS = 20;
const SETTLE_SECONDS = 10;  // the title and its fades, before the menu runs
const ROUNDS = 5;

function weight() {
  const files = fs.readdirSync(SITE).filter((f) => !/^tezo0\d\.dat$/.test(f)).sort();
  let raw = 0, gz = 0, br = 0;
  console.log("page weight (the tunes apart), bytes: raw / gzip -9 / brotli");
  for (const f of files) {
    const data = fs.readFileSync(path.join(SITE, f));
    const g = zlib.gzipSync(data, { level: 9 }).length;
    const b = zlib.brotliCompressSync(data, {
      params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11 } }).length;
    raw += data.length; gz += g; br += b;
    console.log(`  ${f.padEnd(18)} ${String(data.length).padStart(8)} ${String(g).padStart(8)} ${String(b).padStart(8)}`);
  }
  console.log(`  ${"total".padEnd(18)} ${String(raw).padStart(8)} ${String(gz).padStart(8)} ${String(br).padStart(8)}`);
  console.log("  (the text font is inside musicdisk.wasm: 4,096 bytes)");
}

// CPU seconds (user + system, all threads) of the processes in `pids`.
function cpuSeconds(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const f = fs.readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      ticks += Number(f[11]) + Number(f[12]);
    } catch { /* gone */ }
  }
  return ticks / 100;
}

// CPU ticks of every thread of `pids`, by "process type/thread name".
function threadTicks(pids) {
  const out = new Map();
  for (const pid of pids) {
    let type = "browser";
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split(/[\0 ]/);
      const t = cmd.find((a) => a.startsWith("--type="));
      if (t) type = t.slice(7);
      const u = cmd.find((a) => a.startsWith("--utility-sub-type="));
      if (u) type += `(${u.slice(19).split(".").pop()})`;
      if (!t) type = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim();
      for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
        const st = fs.readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
        const name = st.slice(st.indexOf("(") + 1, st.lastIndexOf(")"));
        const f = st.split(") ")[1].split(" ");
        const key = `${type}/${name}`;
        out.set(key, (out.get(key) || 0) + Number(f[11]) + Number(f[12]));
      }
    } catch { /* gone */ }
  }
  return out;
}

function printBreakdown(before, after, seconds, label) {
  const rows = [];
  for (const [k, v] of after) {
    const d = v - (before.get(k) || 0);
    if (d > 0) rows.push([k, d]);
  }
  rows.sort((a, b) => b[1] - a[1]);
  console.log(`  where ${label}'s time goes (% of one core, threads above 0.5 %): ` +
              rows.filter(([, d]) => d / seconds > 0.5).map(([k, d]) => `${k} ${(d / seconds).toFixed(1)}`).join(", "));
}

// `root` and every process below it.
function processTree(root) {
  const parent = new Map();
  for (const d of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const f = fs.readFileSync(`/proc/${d}/stat`, "utf8").split(") ")[1].split(" ");
      parent.set(Number(d), Number(f[1]));
    } catch { /* gone */ }
  }
  const tree = [root];
  for (let i = 0; i < tree.length; ++i)
    for (const [pid, ppid] of parent) if (ppid === tree[i]) tree.push(pid);
  return tree;
}

// The native build under Xvfb on the same machine, with the same key.
async function nativeRun(binary) {
  const child = spawn("xvfb-run", ["-a", "-s", "-screen 0 1024x768x24", binary], {
    detached: true, stdio: ["pipe", "ignore", "ignore"], env: { ...process.env, SDL_AUDIODRIVER: "dummy" },
    cwd: SITE,
  });
  child.stdin.write("2");
  try {
    await sleep(SETTLE_SECONDS);
    const named = (name) => processTree(child.pid).filter((p) => {
      try { return fs.readFileSync(`/proc/${p}/comm`, "utf8").trim() === name; } catch { return false; }
    });
    const program = named("musicdisk");
    const server = named("Xvfb");
    if (program.length !== 1) throw new Error("the native program did not start");
    const c0 = cpuSeconds(program), x0 = cpuSeconds(server);
    await sleep(MENU_SECONDS);
    const c1 = cpuSeconds(program), x1 = cpuSeconds(server);
    const total = (100 * (c1 - c0 + x1 - x0)) / MENU_SECONDS;
    console.log(`native build over ${MENU_SECONDS} s of the menu (Xvfb, SDL's dummy audio): ` +
                `${(100 * (c1 - c0) / MENU_SECONDS).toFixed(2)} % of one core, its X server ` +
                `${(100 * (x1 - x0) / MENU_SECONDS).toFixed(2)} %`);
    return total;
  } finally {
    process.kill(-child.pid, "SIGTERM");
  }
}

const sleep = (seconds) => new Promise((r) => setTimeout(r, seconds * 1000));
const metric = (m, name) => m.metrics.find((x) => x.name === name).value;

// CPU of all of a browser's processes over MENU_SECONDS, by process and
// thread too.
async function sampleBrowser(browser) {
  const pids = processTree(browser.process().pid);
  const c0 = cpuSeconds(pids), t0 = threadTicks(pids), w0 = performance.now();
  await sleep(MENU_SECONDS);
  const c1 = cpuSeconds(pids), t1 = threadTicks(pids);
  const wall = (performance.now() - w0) / 1000;
  return { cpu: (100 * (c1 - c0)) / wall, t0, t1, wall };
}

// The page, started as a visitor would, over MENU_SECONDS of the menu after
// tune 2's key; with `detail`, what else it did in those seconds.
async function pageRound(base, detail) {
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, `${base}/all/`);
    const cdp = await page.createCDPSession();
    await cdp.send("Performance.enable");
    await clickStart(page);
    await page.keyboard.press("Digit2");
    await sleep(SETTLE_SECONDS);
    await page.evaluate(() => window.musicdisk.resetAudioStats());
    await sleep(0.3);
    const s0 = await page.evaluate(() => window.musicdisk.stats());
    const m0 = await cdp.send("Performance.getMetrics");
    const cpu = await sampleBrowser(browser);
    const m1 = await cdp.send("Performance.getMetrics");
    const s1 = await page.evaluate(() => window.musicdisk.stats());
    const box = await page.$eval("#screen", (e) => {
      const r = e.getBoundingClientRect();
      return { width: r.width, height: r.height, bitmap: [e.width, e.height] };
    });
    const presents = s1.presents.filter((t) => t > s0.now);
    if (detail) printPageDetail(s0, s1, m0, m1, presents, errors);
    return { ...cpu, box, frames: presents.length };
  } finally {
    await browser.close();
  }
}

function printPageDetail(s0, s1, m0, m1, presents, errors) {
  console.log("time from the click (headless Chromium, real time):");
  console.log(`  click -> sound card screen drawn  ${(s1.firstTextAt - s1.clickAt).toFixed(1)} ms`);
  console.log(`  key 2 -> first frame of the title ${(s1.firstGraphicsAt - s1.keyAt).toFixed(1)} ms`);
  console.log(`  click -> first frame of the title ${(s1.firstGraphicsAt - s1.clickAt).toFixed(1)} ms` +
              " (the key pressed right after the click)");
  const wall = metric(m1, "Timestamp") - metric(m0, "Timestamp");
  const task = metric(m1, "TaskDuration") - metric(m0, "TaskDuration");
  const script = metric(m1, "ScriptDuration") - metric(m0, "ScriptDuration");
  console.log(`the page's main thread over ${wall.toFixed(1)} s of the menu (CDP Performance metrics):`);
  console.log(`  busy ${(100 * task / wall).toFixed(2)} % of one core (tasks), script ${(100 * script / wall).toFixed(2)} %`);
  const iv = presents.slice(1).map((t, i) => t - presents[i]).sort((a, b) => a - b);
  const q = (p) => iv[Math.floor((iv.length - 1) * p)].toFixed(2);
  const mean = iv.reduce((a, b) => a + b, 0) / iv.length;
  console.log(`frame pacing over the same ${MENU_SECONDS} s: ${presents.length} frames presented, ` +
              `${(s1.frame - s0.frame)} retraces (${((s1.frame - s0.frame) / wall).toFixed(3)} a second)`);
  console.log(`  intervals ms: min ${q(0)} p1 ${q(0.01)} p50 ${q(0.5)} mean ${mean.toFixed(2)} p99 ${q(0.99)} max ${q(1)}`);
  const buckets = new Map();
  for (const v of iv) {
    const k = Math.round(v / 2) * 2;
    buckets.set(k, (buckets.get(k) || 0) + 1);
  }
  console.log("  histogram (ms, 2 ms bins): " +
              [...buckets].sort((a, b) => a[0] - b[0]).map(([k, n]) => `${k}:${n}`).join(" "));
  const w = s1.feed, w0 = s0.feed;
  console.log(`audio over the same ${MENU_SECONDS} s: ${s1.audioState} at ${s1.audioRate} Hz, ` +
              `base latency ${(s1.baseLatency * 1000).toFixed(1)} ms, ` +
              `lead ${(w.minLevel / 24.35).toFixed(1)}..${(w.maxLevel / 24.35).toFixed(1)} ms, ` +
              `underruns ${w.underruns - w0.underruns}, frames dropped ${w.dropped - w0.dropped} ` +
              `(since the click: ${w.underruns}, ${w.dropped}); schedule restarts ${s1.rebases}`);
  if (errors.length) console.log("console errors:", errors);
}

// The browser's floor: a page that only puts a canvas of the page's size on
// screen every animation frame, each frame a new picture, in a browser
// started as the page's is. With `sound`, the same page also keeps an audio
// context open as the page's is (24,350 Hz, the same hints), playing one
// looped buffer of quiet noise: what sound costs before a sample is made or
// scheduled.
async function floorRound(box, sound = false) {
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1024, height: 768 });
    await page.setContent(`<!doctype html><body style="margin:0;background:#000;display:flex;
      align-items:center;justify-content:center;height:100vh">
      <canvas width="${box.bitmap[0]}" height="${box.bitmap[1]}"
        style="width:${box.width}px;height:${box.height}px;image-rendering:pixelated"></canvas>
      <script>
        const c = document.querySelector("canvas"), g = c.getContext("2d", { alpha: false });
        const image = g.createImageData(c.width, c.height);
        window.drawn = 0;
        (function frame() {
          const d = image.data;
          for (let i = 0; i < d.length; i += 4) { d[i] = (i + window.drawn) & 255; d[i + 3] = 255; }
          ++window.drawn;
          g.putImageData(image, 0, 0);
          requestAnimationFrame(frame);
        })();
        document.addEventListener("click", () => {
          const ctx = new AudioContext({ latencyHint: 0.1, renderSizeHint: 1024, sampleRate: 24350 });
          const noise = ctx.createBuffer(2, ctx.sampleRate, ctx.sampleRate);
          for (let ch = 0; ch < 2; ++ch) {
            const x = noise.getChannelData(ch);
            for (let i = 0; i < x.length; ++i) x[i] = (Math.random() - 0.5) / 64;
          }
          const source = ctx.createBufferSource();
          source.buffer = noise;
          source.loop = true;
          source.connect(ctx.destination);
          source.start();
          window.sound = ctx;
        }, { once: true });
      </script></body>`);
    if (sound) {
      await page.mouse.click(5, 5);
      await page.waitForFunction(() => window.sound && window.sound.state === "running");
    }
    await sleep(2);
    const f0 = await page.evaluate(() => window.drawn);
    const cpu = await sampleBrowser(browser);
    const f1 = await page.evaluate(() => window.drawn);
    return { ...cpu, frames: f1 - f0 };
  } finally {
    await browser.close();
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor((values.length - 1) / 2)];

// The page and the floors take turns, each in a browser of its own, in
// rounds ordered page-floor-floor with sound, then backwards, and so on:
// a shared machine's speed drifts by a fifth within minutes, so one
// floor measured after one page carries that drift into the ratio, and
// running them at once would share out the machine's contention between
// them instead.
async function measureCpu() {
  const { server, base } = await startServer();
  const rounds = [];
  let box = null;
  try {
    for (let i = 0; i < ROUNDS; ++i) {
      const r = {};
      if (i % 2 === 0) {
        r.page = await pageRound(base, i === 0);
        box = r.page.box;
        r.floor = await floorRound(box);
        r.sound = await floorRound(box, true);
      } else {
        r.sound = await floorRound(box, true);
        r.floor = await floorRound(box);
        r.page = await pageRound(base, false);
      }
      r.ratio = r.page.cpu / r.floor.cpu;
      r.soundRatio = r.page.cpu / r.sound.cpu;
      rounds.push(r);
    }
  } finally {
    server.close();
  }
  const native = process.env.MUSICDISK_NATIVE ? await nativeRun(process.env.MUSICDISK_NATIVE) : NaN;
  console.log(`CPU of all of Chromium's processes (/proc) over ${MENU_SECONDS} s of the menu, the page and ` +
              `the browser's floor (a bare ${box.bitmap.join("x")} canvas at ${box.width.toFixed(0)}x` +
              `${box.height.toFixed(0)} put on screen every frame), without and with an open sound context, ` +
              "in turns:");
  for (const [i, r] of rounds.entries()) {
    console.log(`  round ${i + 1}: the page ${r.page.cpu.toFixed(2)} % of one core (${r.page.frames} frames), ` +
                `the floor ${r.floor.cpu.toFixed(2)} % (${r.floor.frames} frames): ${r.ratio.toFixed(2)} times; ` +
                `the floor with sound ${r.sound.cpu.toFixed(2)} % (${r.sound.frames} frames): ` +
                `${r.soundRatio.toFixed(2)} times`);
  }
  const mid = rounds.find((r) => r.ratio === median(rounds.map((x) => x.ratio)));
  printBreakdown(mid.page.t0, mid.page.t1, mid.page.wall, "the page");
  printBreakdown(mid.floor.t0, mid.floor.t1, mid.floor.wall, "the bare page");
  printBreakdown(mid.sound.t0, mid.sound.t1, mid.sound.wall, "the bare page with sound");
  console.log(`the page against the floor with sound: ${median(rounds.map((r) => r.soundRatio)).toFixed(2)} ` +
              "times (the median round)");
  console.log(`CPU over ${MENU_SECONDS} s of the menu, % of one core (the median round): the page ` +
              `${mid.page.cpu.toFixed(1)}, the browser's floor ${mid.floor.cpu.toFixed(1)} (the page is ` +
              `${mid.ratio.toFixed(2)} times it; the rounds ${rounds.map((x) => x.ratio.toFixed(2)).join(", ")}), ` +
              `the native program with its X server ${native.toFixed(1)}`);
}

weight();
await measureCpu();
