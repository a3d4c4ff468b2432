// Plays what the page pushes, retrace by retrace, from a small FIFO. It starts
// (and restarts after running dry) once `prime` frames wait, and drops the
// oldest frames beyond `limit`, so the delay stays near prime whatever the
// two clocks do. The FIFO holds the kit's frames at the kit's rate; when the
// context runs at another rate, each output frame is the kit's sound at that
// instant through a windowed-sinc low-pass (a polyphase table), so nothing
// above the lower of the two Nyquist frequencies is made or folded back.
const TAPS = 32;      // input frames under the filter, half each side
const PHASES = 512;   // positions between two input frames
const SIZE = 8192;    // the FIFO, in input frames

// Kaiser-windowed sinc, cut off a little below the lower Nyquist frequency;
// each phase sums to 1 so a constant passes unchanged.
function filterTable(ratio) {
  const cutoff = 0.5 * Math.min(1, 1 / ratio) * 0.92;  // cycles per input frame
  const beta = 8;
  const bessel = (x) => {
    let sum = 1, term = 1;
    for (let k = 1; k < 30; ++k) {
      term *= (x / (2 * k)) ** 2;
      sum += term;
    }
    return sum;
  };
  const half = TAPS / 2;
  const table = new Float32Array(PHASES * TAPS);
  for (let p = 0; p < PHASES; ++p) {
    const frac = p / PHASES;
    let sum = 0;
    for (let k = 0; k < TAPS; ++k) {
      const d = frac + half - 1 - k;  // from input frame k to the output instant
      const x = 2 * cutoff * d;
      const sinc = x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
      const edge = d / half;
      const w = Math.abs(edge) >= 1 ? 0 : bessel(beta * Math.sqrt(1 - edge * edge)) / bessel(beta);
      table[p * TAPS + k] = sinc * w;
      sum += sinc * w;
    }
    for (let k = 0; k < TAPS; ++k) table[p * TAPS + k] /= sum;
  }
  return table;
}

class Feed extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.prime = o.prime;
    this.limit = o.limit;
    this.ratio = (o.inputRate || sampleRate) / sampleRate;  // input frames per output frame
    this.resampling = this.ratio !== 1;
    this.table = this.resampling ? filterTable(this.ratio) : null;
    // Resampling needs half the filter ahead of the read position.
    this.ahead = this.resampling ? TAPS / 2 + 1 : 1;
    this.left = new Float32Array(SIZE);
    this.right = new Float32Array(SIZE);
    this.read = 0;
    this.frac = 0;  // where between read and read + 1 the next output frame lies
    this.level = 0;
    this.started = false;
    this.power = 0;  // the output's squares since the last report
    this.powerFrames = 0;
    this.stats = { underruns: 0, dropped: 0, played: 0, maxLevel: 0, minLevel: Infinity, rms: 0,
                   path: this.resampling ? `resampled ${o.inputRate} -> ${sampleRate} Hz, windowed sinc`
                                         : `direct at ${sampleRate} Hz` };
    this.lastReport = 0;
    this.port.onmessage = (e) => this.take(e.data);
    if (o.initial) this.take(o.initial);
  }

  take(data) {
    if (data.resetStats) {
      this.stats.maxLevel = 0;
      this.stats.minLevel = Infinity;
      return;
    }
    if (data.reset) {
      this.level = 0;
      this.frac = 0;
      this.started = false;
      return;
    }
    // Unsigned 8-bit frames (mono, or left and right), or floats (l, r).
    const { bytes, channels, l, r } = data;
    const frames = bytes ? bytes.length / channels : l.length;
    // Keep the filter's history behind the read position.
    const room = SIZE - TAPS;
    for (let i = 0; i < frames; ++i) {
      if (this.level === room) break;
      const at = (this.read + this.level) % SIZE;
      if (bytes) {
        this.left[at] = (bytes[i * channels] - 128) / 128;
        this.right[at] = (bytes[i * channels + channels - 1] - 128) / 128;
      } else {
        this.left[at] = l[i];
        this.right[at] = r[i];
      }
      ++this.level;
    }
    if (this.level > this.limit) {
      const drop = this.level - this.prime;
      this.read = (this.read + drop) % SIZE;
      this.level -= drop;
      this.stats.dropped += drop;
    }
    if (this.level > this.stats.maxLevel) this.stats.maxLevel = this.level;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    const right = out[1] || out[0];
    if (!this.started && this.level >= Math.max(this.prime, this.ahead)) this.started = true;
    let i = 0;
    if (this.started) {
      if (this.level < this.stats.minLevel) this.stats.minLevel = this.level;
      i = this.resampling ? this.resample(out[0], right, n) : this.copy(out[0], right, n);
      this.stats.played += i;
      if (i < n) {
        ++this.stats.underruns;
        this.started = false;
      }
    }
    const played = i;
    for (; i < n; ++i) out[0][i] = right[i] = 0;
    for (let k = 0; k < played; ++k) this.power += out[0][k] * out[0][k];
    this.powerFrames += n;
    if (currentTime - this.lastReport >= 0.25) {
      this.lastReport = currentTime;
      this.stats.rms = Math.sqrt(this.power / this.powerFrames);
      this.power = 0;
      this.powerFrames = 0;
      this.port.postMessage({ level: this.level, ...this.stats });
    }
    return true;
  }

  copy(outL, outR, n) {
    let i = 0;
    for (; i < n && this.level > 0; ++i) {
      outL[i] = this.left[this.read];
      outR[i] = this.right[this.read];
      this.read = (this.read + 1) % SIZE;
      --this.level;
    }
    return i;
  }

  resample(outL, outR, n) {
    const { table, left, right, ratio } = this;
    const back = TAPS / 2 - 1;
    let i = 0;
    for (; i < n && this.level >= this.ahead; ++i) {
      const phase = Math.min(PHASES - 1, Math.round(this.frac * PHASES));
      const row = phase * TAPS;
      let at = (this.read - back + SIZE) % SIZE;
      let sl = 0, sr = 0;
      for (let k = 0; k < TAPS; ++k) {
        const h = table[row + k];
        sl += h * left[at];
        sr += h * right[at];
        if (++at === SIZE) at = 0;
      }
      outL[i] = sl;
      outR[i] = sr;
      this.frac += ratio;
      const step = Math.floor(this.frac);
      this.frac -= step;
      this.read = (this.read + step) % SIZE;
      this.level -= step;
    }
    return i;
  }
}

registerProcessor("musicdisk-feed", Feed);
