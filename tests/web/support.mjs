// What the browser tests share: a loopback web server for the site, Debian's
// Chromium through puppeteer-core, the headless capture to compare with, and
// a reader for the capture's indexed PNGs.
import { spawnSync } from "node:child_process";
import fs from "node:fs";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";
import puppeteer from "puppeteer-core";

export const SITE = process.env.MUSICDISK_SITE;
export const CAPTURE = process.env.MUSICDISK_CAPTURE;
export const CHROMIUM = process.env.MUSICDISK_CHROMIUM || "/usr/bin/chromium";
if (!SITE || !CAPTURE) throw new Error("run through tools/web.sh --test (MUSICDISK_SITE, MUSICDISK_CAPTURE)");

const TYPES = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                ".webmanifest": "application/manifest+json", ".png": "image/png" };

// Serves SITE on 127.0.0.1 at a free port. The first path segment chooses
// which tunes the site seems to have: /all/, /no-tezo01/ (one file missing)
// or /no-tunes/. `root` and `port` serve another copy of the site at a
// given address.
export async function startServer(root = SITE, port = 0) {
  const server = http.createServer((req, res) => {
    const [, variant, ...rest] = new URL(req.url, "http://x").pathname.split("/");
    const name = rest.join("/") || "index.html";
    const hidden = (variant === "no-tunes" && /^tezo0\d\.dat$/.test(name)) ||
                   (variant === "no-tezo01" && name === "tezo01.dat");
    const file = path.join(root, path.normalize("/" + name));
    if (hidden || !["all", "no-tunes", "no-tezo01"].includes(variant) || !fs.existsSync(file)) {
      res.writeHead(404).end("not found");
      return;
    }
    res.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
                         "Cache-Control": "no-store" });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  return { server, base: `http://127.0.0.1:${server.address().port}` };
}

export async function launchBrowser() {
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--mute-audio"],
  });
}

// Opens `url`, collecting console errors and uncaught exceptions.
export async function openPage(browser, url, viewport = { width: 1024, height: 768 }) {
  const page = await browser.newPage();
  const errors = [];
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(`${m.text()} (${m.location()?.url ?? ""})`);
  });
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.setViewport(viewport);
  await page.goto(url, { waitUntil: "load" });
  return { page, errors };
}

// Waits for the start button and clicks it.
export async function clickStart(page) {
  await page.waitForSelector("#starter:not([hidden])", { timeout: 30000 });
  await page.click("#start");
}

// Runs `musicdisk-capture run` on the site's tunes (or those in tuneDir); returns the trace lines,
// its exit code, the folder of its shots and the WAV's samples.
export function capture(keys, shots, dir, tuneDir = SITE) {
  fs.mkdirSync(dir, { recursive: true });
  const trace = path.join(dir, "trace.jsonl");
  const wav = path.join(dir, "capture.wav");
  const run = spawnSync(CAPTURE, ["run", "--dir", tuneDir, "--keys", keys, "--shots", shots.join(","),
                                  "--out", dir, "--trace", trace, "--wav", wav], { stdio: "inherit" });
  if (run.error || run.status === null) throw new Error(`musicdisk-capture: ${run.error || run.signal}`);
  const lines = fs.readFileSync(trace, "utf8").trim().split("\n").map((l) => JSON.parse(l));
  return { code: run.status, trace: lines, samples: wavData(fs.readFileSync(wav)), dir };
}

function wavData(buffer) {
  let at = 12;
  while (at + 8 <= buffer.length) {
    const id = buffer.toString("ascii", at, at + 4);
    const size = buffer.readUInt32LE(at + 4);
    if (id === "data") return buffer.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  throw new Error("no data chunk in the WAV");
}

// An 8-bit indexed, non-interlaced PNG as RGBA.
export function readIndexedPng(file) {
  return readPng(fs.readFileSync(file), file);
}

// An 8-bit non-interlaced PNG (indexed, RGB or RGBA: the capture's shots and
// the browser's screenshots) as RGBA.
export function readPng(png, file = "screenshot") {
  let at = 8, width = 0, height = 0, palette = null, type = 3;
  const idat = [];
  while (at < png.length) {
    const size = png.readUInt32BE(at);
    const chunk = png.toString("ascii", at + 4, at + 8);
    const data = png.subarray(at + 8, at + 8 + size);
    if (chunk === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      type = data[9];
      if (data[8] !== 8 || ![2, 3, 6].includes(type) || data[12] !== 0) {
        throw new Error(`${file}: not an 8-bit PNG of a kind read here`);
      }
    } else if (chunk === "PLTE") {
      palette = data;
    } else if (chunk === "IDAT") {
      idat.push(data);
    }
    at += 12 + size;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = type === 3 ? 1 : type === 2 ? 3 : 4;
  const stride = width * bpp;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; ++x) {
      const v = raw[y * (stride + 1) + 1 + x];
      const left = x >= bpp ? rows[y * stride + x - bpp] : 0;
      const up = y > 0 ? rows[(y - 1) * stride + x] : 0;
      const ul = x >= bpp && y > 0 ? rows[(y - 1) * stride + x - bpp] : 0;
      let p;
      switch (filter) {
        case 0: p = 0; break;
        case 1: p = left; break;
        case 2: p = up; break;
        case 3: p = (left + up) >> 1; break;
        case 4: {
          const e = left + up - ul;
          const pa = Math.abs(e - left), pb = Math.abs(e - up), pc = Math.abs(e - ul);
          p = pa <= pb && pa <= pc ? left : pb <= pc ? up : ul;
          break;
        }
        default: throw new Error(`${file}: filter ${filter}`);
      }
      rows[y * stride + x] = (v + p) & 255;
    }
  }
  const rgba = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    if (type === 3) {
      const c = rows[i] * 3;
      rgba[i * 4] = palette[c];
      rgba[i * 4 + 1] = palette[c + 1];
      rgba[i * 4 + 2] = palette[c + 2];
    } else {
      for (let k = 0; k < 3; ++k) rgba[i * 4 + k] = rows[i * bpp + k];
    }
    rgba[i * 4 + 3] = 255;
  }
  return { width, height, rgba };
}

// How many pixels of two RGBA buffers differ.
export function differingPixels(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; i += 4)
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) ++n;
  return n;
}
