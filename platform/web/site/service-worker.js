// Keeps the whole disk (page, program, tunes) for when the network is gone.
// Each build names its own cache after a hash of what it ships, so a new
// build replaces the old one when it activates. Requests go to the network
// first, so a visitor online always gets what the server has now; the cache
// answers when the network cannot.
"use strict";

const VERSION = "@SITE_VERSION@";
const CACHE = `musicdisk-${VERSION}`;
const FILES = ["./", "index.html", "page.js", "audio-worklet.js", "musicdisk.js", "musicdisk.wasm",
               "manifest.webmanifest", "icon.png", "icon-512.png",
               "tezo01.dat", "tezo02.dat", "tezo03.dat", "tezo04.dat", "tezo05.dat"];

self.addEventListener("install", (event) => {
  // A file the server lacks (a tune) is left out, not a reason to fail.
  event.waitUntil(caches.open(CACHE).then((cache) =>
    Promise.all(FILES.map((f) => cache.add(f).catch(() => {})))).then(() => self.skipWaiting()));
});

self.addEventListener("activate", (event) => {
  event.waitUntil(caches.keys().then((names) =>
    Promise.all(names.filter((n) => n.startsWith("musicdisk-") && n !== CACHE)
      .map((n) => caches.delete(n)))).then(() => self.clients.claim()));
});

self.addEventListener("fetch", (event) => {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== location.origin) return;
  event.respondWith(fetch(request).then((response) => {
    if (response.ok) {
      const copy = response.clone();
      caches.open(CACHE).then((cache) => cache.put(request, copy));
    }
    return response;
  }).catch(() => caches.match(request, { ignoreSearch: true }).then((hit) => hit || Response.error())));
});
