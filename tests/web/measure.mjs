// Figures for the web build, printed, never judged: page weight, time from
// the click to the first frames, the page's main-thread CPU over 20 s of the
// menu, and the intervals between presented frames.
//
//   tools/web.sh --measure
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { SITE, clickStart, launchBrowser, openPage, startServer } from "./support.mjs";

const MENU_SECONDS = 20;
const SETTLE_SECONDS = 10;  // the title and its fades, before the menu runs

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
    await new Promise((r) => setTimeout(r, SETTLE_SECONDS * 1000));
    const program = processTree(child.pid).filter((p) => {
      try { return fs.readFileSync(`/proc/${p}/comm`, "utf8").trim() === "musicdisk"; } catch { return false; }
    });
    if (program.length !== 1) throw new Error("the native program did not start");
    const c0 = cpuSeconds(program);
    await new Promise((r) => setTimeout(r, MENU_SECONDS * 1000));
    const c1 = cpuSeconds(program);
    console.log(`native build over ${MENU_SECONDS} s of the menu (Xvfb, SDL's dummy audio): ` +
                `${(100 * (c1 - c0) / MENU_SECONDS).toFixed(2)} % of one core (whole process, /proc)`);
  } finally {
    process.kill(-child.pid, "SIGTERM");
  }
}

const metric = (m, name) => m.metrics.find((x) => x.name === name).value;

async function browserRun() {
  const { server, base } = await startServer();
  const browser = await launchBrowser();
  try {
    const { page, errors } = await openPage(browser, `${base}/all/`);
    const cdp = await page.createCDPSession();
    await cdp.send("Performance.enable");
    await clickStart(page);
    await page.keyboard.press("Digit2");
    await new Promise((r) => setTimeout(r, SETTLE_SECONDS * 1000));
    await page.evaluate(() => window.musicdisk.resetAudioStats());
    await new Promise((r) => setTimeout(r, 300));
    const s0 = await page.evaluate(() => window.musicdisk.stats());
    const chromium = processTree(browser.process().pid);
    const m0 = await cdp.send("Performance.getMetrics");
    const c0 = cpuSeconds(chromium);
    await new Promise((r) => setTimeout(r, MENU_SECONDS * 1000));
    const m1 = await cdp.send("Performance.getMetrics");
    const c1 = cpuSeconds(chromium);
    const s1 = await page.evaluate(() => window.musicdisk.stats());

    console.log("time from the click (headless Chromium, real time):");
    console.log(`  click -> sound card screen drawn  ${(s1.firstTextAt - s1.clickAt).toFixed(1)} ms`);
    console.log(`  key 2 -> first frame of the title ${(s1.firstGraphicsAt - s1.keyAt).toFixed(1)} ms`);
    console.log(`  click -> first frame of the title ${(s1.firstGraphicsAt - s1.clickAt).toFixed(1)} ms` +
                " (the key pressed right after the click)");

    const wall = metric(m1, "Timestamp") - metric(m0, "Timestamp");
    const task = metric(m1, "TaskDuration") - metric(m0, "TaskDuration");
    const script = metric(m1, "ScriptDuration") - metric(m0, "ScriptDuration");
    console.log(`main thread over ${wall.toFixed(1)} s of the menu (CDP Performance metrics):`);
    console.log(`  busy ${(100 * task / wall).toFixed(2)} % of one core (tasks), script ${(100 * script / wall).toFixed(2)} %`);
    console.log(`  all of Chromium's processes: ${(100 * (c1 - c0) / wall).toFixed(2)} % of one core (/proc)`);

    const presents = s1.presents.filter((t) => t > s0.now);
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
    const w = s1.worklet, w0 = s0.worklet;
    console.log(`audio over the same ${MENU_SECONDS} s: ${s1.audioState} at ${s1.audioRate} Hz, ` +
                `base latency ${(s1.baseLatency * 1000).toFixed(1)} ms, ` +
                `FIFO ${(w.minLevel / 24.35).toFixed(1)}..${(w.maxLevel / 24.35).toFixed(1)} ms, ` +
                `underruns ${w.underruns - w0.underruns}, frames dropped ${w.dropped - w0.dropped} ` +
                `(since the click: ${w.underruns}, ${w.dropped}); schedule restarts ${s1.rebases}`);
    if (errors.length) console.log("console errors:", errors);
  } finally {
    await browser.close();
    server.close();
  }
}

weight();
await browserRun();
if (process.env.MUSICDISK_NATIVE) await nativeRun(process.env.MUSICDISK_NATIVE);
