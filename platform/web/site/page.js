// The page around the program: loads the tunes and the program, starts it on
// a tap or click anywhere, gives it its retraces, draws what it presents,
// plays what the kit renders and turns taps on the picture into the keys they
// stand for. With ?step in the address the retraces come only from step(n),
// for tests that compare the page with the headless capture frame by frame.
"use strict";

(() => {
  // The program's retrace rate, read from it once it has loaded.
  let RETRACE_MS;
  const TUNES = ["tezo01.dat", "tezo02.dat", "tezo03.dat", "tezo04.dat", "tezo05.dat"];
  // A late animation frame lets up to CATCH_UP retraces pass, so a short
  // stall is made up within a few frames and the rate stays exact; a long
  // pause (hidden tab, stopped page) restarts the schedule instead of
  // catching up in a burst.
  const CATCH_UP = 3;
  const MAX_BEHIND = 35;
  const AUDIO_RATE = 24350;  // the kit's: 1,193,180 / 49
  // The kit's frames go out in batches: each one costs the main thread and
  // the audio thread, so a batch per few retraces costs a fraction of one
  // per retrace. The sound starts PRIME behind the kit and is kept within
  // LIMIT of it, whatever the two clocks do.
  const AUDIO_BATCH_S = 0.04;
  const AUDIO_PRIME_S = 0.12;
  const AUDIO_LIMIT_S = 0.22;

  const params = new URLSearchParams(location.search);
  const stepMode = params.has("step");
  // For the tests: act as a browser that will not open a context at the
  // kit's rate.
  const refuseKitRate = params.has("refuse-kit-rate");
  const $ = (id) => document.getElementById(id);
  const canvas = $("screen");
  const context = canvas.getContext("2d", { alpha: false });
  let image = null;

  // The retrace schedule. Real time: retrace n may pass at t0 + (n - 1) / 70 s.
  const clock = {
    t0: null,
    passed: 0,         // step mode: retraces allowed to pass
    frame: 0,          // the retrace the program waits in, or last passed
    waiting: null,     // {frame, resume} while the program sleeps in a retrace
    limit: Infinity,   // the last retrace this animation frame lets pass
  };
  let keyWaiter = null;
  let stepDone = null;  // resolves step(n)'s promise

  const stats = {
    clickAt: null, keyAt: null, firstTextAt: null, firstGraphicsAt: null,
    presents: [], rebases: 0,
    audioPushed: 0, feed: null,
  };

  const audio = { context: null, node: null, direct: null, ready: null, rate: 0, channels: 1,
                  kitRate: 0 };

  let running = false;
  let started = false;
  let exitCode = null;
  const tunes = new Map();
  const tuneTrouble = new Map();  // file -> why the page could not fetch it
  let loadFailure = null;         // the tune file the program could not open
  // Where taps choose, and the keys they press: the program's own list
  // (md_hit_boxes), read once it has loaded.
  let hits = null;

  function retracesPassed(now = performance.now()) {
    if (stepMode) return clock.passed;
    if (clock.t0 === null) clock.t0 = now;
    return Math.min(clock.limit, Math.floor((now - clock.t0) / RETRACE_MS) + 1);
  }

  // Restarts the schedule so that the waiting retrace passes now, the next
  // one a retrace later.
  function rebase(now) {
    clock.t0 = now - (clock.frame - 1) * RETRACE_MS - 0.5;
    ++stats.rebases;
  }

  function tick(now) {
    requestAnimationFrame(tick);
    if (stepMode || !running) return;
    const w = clock.waiting;
    if (!w) return;
    clock.limit = Infinity;
    if (retracesPassed(now) > w.frame + MAX_BEHIND) rebase(now);
    clock.limit = w.frame + CATCH_UP - 1;
    if (retracesPassed(now) >= w.frame) {
      clock.waiting = null;
      w.resume();
    }
  }

  function wakeKeyWaiter() {
    if (keyWaiter) {
      const k = keyWaiter;
      keyWaiter = null;
      k();
    }
  }

  // What the program calls (platform/web/web_machine.cpp).
  const machine = {
    stepMode,
    present(rgba, width, height) {
      // The program's own pixels, without a copy; made again only when its
      // memory grew or the mode changed.
      if (canvas.width !== width || canvas.height !== height) {
        canvas.width = width;
        canvas.height = height;
      }
      if (!image || image.data.buffer !== rgba.buffer || image.data.byteOffset !== rgba.byteOffset ||
          image.width !== width) {
        image = new ImageData(new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, rgba.length), width, height);
      }
      context.putImageData(image, 0, 0);
      const now = performance.now();
      if (width === 320) {
        if (stats.firstGraphicsAt === null) stats.firstGraphicsAt = now;
        stats.presents.push(now);
        if (stats.presents.length > 20000) stats.presents.splice(0, 10000);
      } else if (stats.firstTextAt === null) {
        stats.firstTextAt = now;
      }
    },
    retracesPassed: () => retracesPassed(),
    waitRetrace(frame) {
      clock.frame = frame;
      return new Promise((resume) => {
        // In real time only an animation frame lets a retrace pass, so what
        // was just presented is what the browser paints.
        if (stepMode && retracesPassed() >= frame) return resume();
        clock.waiting = { frame, resume };
        if (stepDone) {
          const done = stepDone;
          stepDone = null;
          done({ frame, exited: false });
        }
      });
    },
    waitKey() {
      return new Promise((resume) => {
        keyWaiter = resume;
        setTimeout(wakeKeyWaiter, 100);
      });
    },
    keyArrived() {
      if (stats.clickAt !== null && stats.keyAt === null) stats.keyAt = performance.now();
      wakeKeyWaiter();
    },
    audioOpen(rate, channels) {
      audio.rate = rate;
      audio.channels = channels;
      audio.batch = Math.round(AUDIO_BATCH_S * rate) * channels;
      audio.bytes = new Uint8Array(audio.batch + 2048 * channels);
      audio.pending = 0;
      if (!stepMode) openAudio(rate);
    },
    audioPush(samples, channels) {
      if (stepMode || !(audio.node || audio.direct)) return;
      const n = Math.min(samples.length, audio.bytes.length - audio.pending);
      audio.bytes.set(samples.subarray(0, n), audio.pending);
      audio.pending += n;
      stats.audioPushed += n / channels;
      if (audio.pending < audio.batch) return;
      if (audio.direct) {
        scheduleBatch(audio.bytes.subarray(0, audio.pending), channels);
      } else {
        // The kit's bytes as they are; the worklet widens them on its own thread.
        const batch = audio.bytes.slice(0, audio.pending);
        audio.node.port.postMessage({ bytes: batch, channels }, [batch.buffer]);
      }
      audio.pending = 0;
    },
    toggleFullscreen,
    title(text) { document.title = text; },
    loadFailed(file) { loadFailure = file; },
    exited(code) {
      running = false;
      exitCode = code;
      clock.waiting = null;
      releaseTaps();
      $("end").hidden = true;
      $("exit-text").textContent = `The program ended with exit code ${code}.`;
      $("ended").hidden = false;
      if (loadFailure) {
        // As the native program says it below "Error Reading Module !".
        showProblem(`musicdisk: cannot open ${loadFailure}: ` +
                    (tuneTrouble.get(loadFailure) || "the page holds no such file"));
      }
      if (audio.context) audio.context.suspend();
      resetDirect();
      if (stepDone) {
        const done = stepDone;
        stepDone = null;
        done({ frame: clock.frame, exited: true });
      }
    },
    failed(what) {
      console.error("musicdisk: " + what);
      showProblem("The program stopped: " + what);
    },
  };

  function showProblem(text) {
    $("message").textContent = text;
    $("message").hidden = false;
  }

  // Taps: a pointer going down on a line presses its key, going up releases
  // it, as a key of the keyboard would. A line takes the taps up to half way
  // to its neighbours, and the first and last as far again beyond.
  const heldByPointer = new Map();  // pointerId -> make code
  function hitAt(fx, fy) {
    if (!hits) return null;
    const mode = Module._md_video_mode();
    const boxes = mode === 0x13 ? hits.tunes : mode === 3 ? hits.cards : [];
    if (boxes.length === 0) return null;
    const pitch = boxes.length > 1 ? boxes[1][1] - boxes[0][1] : boxes[0][3] - boxes[0][1];
    for (let i = 0; i < boxes.length; ++i) {
      const [left, top, right, bottom, make] = boxes[i];
      const above = i > 0 ? (top - boxes[i - 1][3]) / 2 : pitch;
      const below = i + 1 < boxes.length ? (boxes[i + 1][1] - bottom) / 2 : pitch;
      if (fy >= top - above && fy < bottom + below && fx >= left - pitch && fx < right + pitch)
        return make;
    }
    return null;
  }
  function pressKey(make, down) { Module._md_key(make, down ? 1 : 0); }
  function releaseTaps() {
    for (const make of heldByPointer.values()) pressKey(make, false);
    heldByPointer.clear();
  }
  canvas.addEventListener("pointerdown", (e) => {
    canvas.focus();
    if (!running) return;
    e.preventDefault();
    const r = canvas.getBoundingClientRect();
    const make = hitAt((e.clientX - r.left) / r.width, (e.clientY - r.top) / r.height);
    if (make === null) return;
    heldByPointer.set(e.pointerId, make);
    pressKey(make, true);
  });
  const release = (e) => {
    const make = heldByPointer.get(e.pointerId);
    if (make === undefined) return;
    heldByPointer.delete(e.pointerId);
    pressKey(make, false);
  };
  canvas.addEventListener("pointerup", release);
  canvas.addEventListener("pointercancel", release);

  // A context at the kit's rate plays its samples as they are, batch after
  // batch in buffers scheduled back to back: the browser mixes them on its
  // own audio thread, with no script there. A browser that refuses that rate
  // gets a context at its own, and a worklet resamples.
  // A 0.1 s output buffer and 1024-frame render blocks: the audio threads
  // wake a few times a tenth of a second. The context's clock then moves in
  // steps of up to three blocks, which PRIME covers. A browser that does not
  // know renderSizeHint ignores it and renders 128 frames at a time.
  const AUDIO_OPTIONS = { latencyHint: 0.1, renderSizeHint: 1024 };
  function kitRateContext(rate) {
    try {
      if (refuseKitRate) throw new Error(`a ${rate} Hz context refused (test switch)`);
      return new AudioContext({ ...AUDIO_OPTIONS, sampleRate: rate });
    } catch (e) {
      console.warn(`musicdisk: ${e.message || e}; the sound is resampled to the browser's rate`);
      return new AudioContext(AUDIO_OPTIONS);
    }
  }

  function openAudio(rate) {
    if (audio.context && audio.kitRate === rate) return audio.ready;
    if (audio.context) audio.context.close();
    const ctx = kitRateContext(rate);
    audio.kitRate = rate;
    audio.context = ctx;
    audio.node = null;
    audio.direct = null;
    if (ctx.sampleRate === rate) {
      audio.direct = { next: 0, live: [], scheduled: 0, levels: [] };
      stats.feed = { underruns: 0, dropped: 0, played: 0, maxLevel: 0, minLevel: Infinity, rms: 0,
                     path: `direct at ${rate} Hz` };
      audio.ready = Promise.resolve();
      return audio.ready;
    }
    audio.ready = ctx.audioWorklet.addModule("audio-worklet.js").then(() => {
      if (audio.context !== ctx) return;
      const node = new AudioWorkletNode(ctx, "musicdisk-feed", {
        numberOfInputs: 0,
        outputChannelCount: [2],
        processorOptions: {
          prime: Math.round(AUDIO_PRIME_S * rate),
          limit: Math.round(AUDIO_LIMIT_S * rate),
          inputRate: rate,
        },
      });
      node.port.onmessage = (e) => { stats.feed = e.data; };
      node.connect(ctx.destination);
      audio.node = node;
    });
    return audio.ready;
  }

  // Schedules one batch of the kit's unsigned 8-bit frames (mono, or left
  // and right) right after the one before, in frames of the context's clock.
  // Running dry restarts PRIME ahead; a lead beyond LIMIT drops the batch.
  function scheduleBatch(bytes, channels) {
    const d = audio.direct, ctx = audio.context, rate = audio.rate, f = stats.feed;
    const frames = bytes.length / channels;
    const now = Math.ceil(ctx.currentTime * rate);
    while (d.live.length && d.live[0].end <= now) d.live.shift();
    if (d.next < now + 128) {
      if (d.next !== 0) ++f.underruns;
      d.next = now + Math.round(AUDIO_PRIME_S * rate);
    }
    const lead = d.next - now;
    if (lead > f.maxLevel) f.maxLevel = lead;
    if (lead < f.minLevel) f.minLevel = lead;
    if (lead > Math.round(AUDIO_LIMIT_S * rate)) {
      f.dropped += frames;
      return;
    }
    const buffer = ctx.createBuffer(2, frames, rate);
    const l = buffer.getChannelData(0), r = buffer.getChannelData(1);
    let power = 0;
    for (let i = 0; i < frames; ++i) {
      l[i] = (bytes[i * channels] - 128) / 128;
      r[i] = (bytes[i * channels + channels - 1] - 128) / 128;
      power += l[i] * l[i];
    }
    const source = ctx.createBufferSource();
    source.buffer = buffer;
    source.connect(ctx.destination);
    source.start(d.next / rate);
    d.live.push({ source, end: d.next + frames });
    d.next += frames;
    d.scheduled += frames;
    // The level of the last quarter second scheduled.
    d.levels.push([power, frames]);
    while (d.levels.length > 1 && d.levels.reduce((a, x) => a + x[1], 0) - d.levels[0][1] >= rate / 4)
      d.levels.shift();
    const [p, n] = d.levels.reduce((a, x) => [a[0] + x[0], a[1] + x[1]], [0, 0]);
    f.rms = Math.sqrt(p / n);
  }

  // Stops what is scheduled; the next batch starts PRIME ahead.
  function resetDirect() {
    const d = audio.direct;
    if (!d) return;
    for (const { source } of d.live) source.stop();
    d.live = [];
    d.next = 0;
  }

  function feedStats() {
    const d = audio.direct, f = stats.feed;
    if (!d || !f) return f;
    const ahead = Math.max(0, d.next - Math.ceil(audio.context.currentTime * audio.rate));
    return { ...f, played: d.scheduled - ahead, level: ahead };
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else $("stage").requestFullscreen().catch(() => {});
  }

  // A hidden tab gets no animation frames: the program sleeps in its retrace;
  // the sound stops with it and the schedule restarts on return.
  document.addEventListener("visibilitychange", () => {
    if (!audio.context || !running) return;
    if (document.hidden) {
      audio.context.suspend();
    } else {
      if (clock.waiting) rebase(performance.now());
      if (audio.node) audio.node.port.postMessage({ reset: true });
      resetDirect();
      audio.context.resume();
    }
  });

  function run() {
    for (const [name, data] of tunes) Module.FS.writeFile("/" + name, data);
    clock.t0 = null;
    clock.passed = 0;
    clock.frame = 0;
    clock.limit = Infinity;
    exitCode = null;
    loadFailure = null;
    running = true;
    document.title = "Stardust Memories";
    $("ended").hidden = true;
    $("message").hidden = true;
    $("end").hidden = false;
    canvas.focus();
    Module.callMain([]);
  }

  function start() {
    if (started) return;
    started = true;
    stats.clickAt = performance.now();
    $("starter").hidden = true;
    run();
    if (!stepMode) openAudio(AUDIO_RATE);
  }

  // Any tap or click on the page starts the show once it can.
  document.addEventListener("click", () => { if (!$("starter").hidden) start(); });
  $("again").addEventListener("click", () => {
    if (audio.context) audio.context.resume();
    run();
  });
  $("fullscreen").addEventListener("click", () => {
    toggleFullscreen();
    canvas.focus();
  });
  // Ends the show as Esc does, through the same keyboard.
  $("end").addEventListener("click", () => {
    if (!running || !hits) return;
    pressKey(hits.end, true);
    pressKey(hits.end, false);
    canvas.focus();
  });

  if (location.protocol === "file:") {
    $("loading").hidden = true;
    showProblem("This page must come from a web server (for example tools/web.sh --serve): " +
                "a page opened as a file may not load its program and tunes.");
    return;
  }
  // After one visit the disk plays without the network, and may be installed.
  if ("serviceWorker" in navigator) {
    navigator.serviceWorker.register("service-worker.js").catch((e) => console.warn(`no offline copy: ${e}`));
  }
  // The tunes and the program load side by side.
  const tunesLoaded = Promise.all(TUNES.map((name) =>
    fetch(name).then((r) => {
      if (r.ok) return r.arrayBuffer();
      tuneTrouble.set(name, `the server answered ${r.status}${r.statusText ? " " + r.statusText : ""}`);
      return null;
    }).catch((e) => {
      tuneTrouble.set(name, `it could not be fetched (${e.message || e})`);
      return null;
    }).then((buffer) => { if (buffer) tunes.set(name, new Uint8Array(buffer)); })));
  const programLoaded = new Promise((resolve) => {
    window.Module = {
      machine,
      noInitialRun: true,
      canvas,
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onRuntimeInitialized: resolve,
      onAbort: (what) => showProblem(`The program could not run: ${what}`),
    };
    const script = document.createElement("script");
    script.src = "musicdisk.js";
    script.onerror = () => showProblem("musicdisk.js could not be loaded.");
    document.body.appendChild(script);
  });
  Promise.all([tunesLoaded, programLoaded]).then(() => {
    $("loading").hidden = true;
    RETRACE_MS = 1000 / Module._md_retraces_per_second();
    hits = JSON.parse(Module.UTF8ToString(Module._md_hit_boxes()));
    if (tunes.size === 0) {
      showProblem("The tunes are missing: this page plays tezo01.dat to tezo05.dat, " +
                  "and none of them was found next to it.");
      return;
    }
    $("starter").hidden = false;
  });
  requestAnimationFrame(tick);

  const base64 = (bytes) => {
    let s = "";
    for (let i = 0; i < bytes.length; i += 0x8000)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const heap = (ptr, length) => Module.HEAPU8.slice(ptr, ptr + length);

  // The test interface.
  window.musicdisk = {
    // Lets n more retraces begin; resolves when the program waits in the
    // last of them (its frame presented) or has ended.
    step(n) {
      if (!stepMode) throw new Error("step() needs ?step in the address");
      return new Promise((resolve) => {
        if (!running) return resolve({ frame: clock.frame, exited: true });
        stepDone = resolve;
        const target = clock.frame + n;
        clock.passed = target - 1;
        const w = clock.waiting;
        if (w && clock.passed >= w.frame) {
          clock.waiting = null;
          w.resume();
        }
      });
    },
    state: () => ({ frame: clock.frame, mode: Module._md_video_mode(), running, exitCode,
                    width: canvas.width, height: canvas.height, kitRate: audio.rate,
                    channels: audio.channels }),
    canvasPixels: () => base64(context.getImageData(0, 0, canvas.width, canvas.height).data),
    frameBuffer: () => base64(heap(Module._md_frame_buffer(), 64000)),
    dac: () => base64(heap(Module._md_dac(), 768)),
    samples: () => base64(heap(Module._md_samples(), Module._md_sample_bytes())),
    // The worklet's output for `seconds`, at `rate`, fed the kit's rendered
    // samples (base64, 8-bit) as they would be pushed: its resampling, offline.
    async resampled(samplesBase64, channels, seconds, rate) {
      const bytes = Uint8Array.from(atob(samplesBase64), (c) => c.charCodeAt(0));
      const frames = bytes.length / channels;
      const l = new Float32Array(frames), r = new Float32Array(frames);
      for (let i = 0; i < frames; ++i) {
        l[i] = (bytes[i * channels] - 128) / 128;
        r[i] = (bytes[i * channels + channels - 1] - 128) / 128;
      }
      const ctx = new OfflineAudioContext(2, Math.round(seconds * rate), rate);
      await ctx.audioWorklet.addModule("audio-worklet.js");
      const node = new AudioWorkletNode(ctx, "musicdisk-feed", {
        numberOfInputs: 0, outputChannelCount: [2],
        processorOptions: { prime: 0, limit: frames + 1, inputRate: AUDIO_RATE, initial: { l, r } },
      });
      node.connect(ctx.destination);
      const out = await ctx.startRendering();
      const f = out.getChannelData(0);
      return base64(new Uint8Array(f.buffer, f.byteOffset, f.byteLength));
    },
    textRows: () => Module.UTF8ToString(Module._md_text_rows()).split("\n").slice(0, 25),
    hitBoxes: () => hits,
    // Restarts the FIFO's lowest and highest level.
    resetAudioStats() {
      if (audio.node) audio.node.port.postMessage({ resetStats: true });
      if (audio.direct) Object.assign(stats.feed, { maxLevel: 0, minLevel: Infinity });
    },
    // The RMS level of the last quarter second: the worklet's output, or the
    // batches scheduled.
    audioLevel: () => (stats.feed ? stats.feed.rms : 0),
    stats: () => ({ ...stats, feed: feedStats(), presents: stats.presents.slice(), frame: clock.frame,
                    now: performance.now(),
                    audioState: audio.context ? audio.context.state : "none",
                    audioRate: audio.context ? audio.context.sampleRate : 0,
                    audioPath: stats.feed ? stats.feed.path : "none",
                    baseLatency: audio.context ? audio.context.baseLatency : 0,
                    outputLatency: audio.context ? audio.context.outputLatency : 0 }),
  };
})();
