// Plays what the page pushes, retrace by retrace, from a small FIFO. It starts
// (and restarts after running dry) once `prime` frames wait, and drops the
// oldest frames beyond `limit`, so the delay stays near prime whatever the
// two clocks do.
class Feed extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.prime = o.prime;
    this.limit = o.limit;
    this.size = 8192;
    this.left = new Float32Array(this.size);
    this.right = new Float32Array(this.size);
    this.read = 0;
    this.level = 0;
    this.started = false;
    this.stats = { underruns: 0, dropped: 0, played: 0, maxLevel: 0, minLevel: Infinity };
    this.lastReport = 0;
    this.port.onmessage = (e) => this.take(e.data);
  }

  take(data) {
    if (data.resetStats) {
      this.stats.maxLevel = 0;
      this.stats.minLevel = Infinity;
      return;
    }
    if (data.reset) {
      this.level = 0;
      this.started = false;
      return;
    }
    const { l, r } = data;
    for (let i = 0; i < l.length; ++i) {
      if (this.level === this.size) break;
      const at = (this.read + this.level) % this.size;
      this.left[at] = l[i];
      this.right[at] = r[i];
      ++this.level;
    }
    if (this.level > this.limit) {
      const drop = this.level - this.prime;
      this.read = (this.read + drop) % this.size;
      this.level -= drop;
      this.stats.dropped += drop;
    }
    if (this.level > this.stats.maxLevel) this.stats.maxLevel = this.level;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const n = out[0].length;
    const right = out[1] || out[0];
    if (!this.started && this.level >= this.prime) this.started = true;
    let i = 0;
    if (this.started) {
      if (this.level < this.stats.minLevel) this.stats.minLevel = this.level;
      for (; i < n && this.level > 0; ++i) {
        out[0][i] = this.left[this.read];
        right[i] = this.right[this.read];
        this.read = (this.read + 1) % this.size;
        --this.level;
      }
      this.stats.played += i;
      if (i < n) {
        ++this.stats.underruns;
        this.started = false;
      }
    }
    for (; i < n; ++i) out[0][i] = right[i] = 0;
    if (currentTime - this.lastReport >= 0.25) {
      this.lastReport = currentTime;
      this.port.postMessage({ level: this.level, ...this.stats });
    }
    return true;
  }
}

registerProcessor("musicdisk-feed", Feed);
