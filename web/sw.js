// Keeps the page's own files, so that the page opens and converts offline once visited. A new
// release comes with a new cache name (the packaging writes the version in), and the old one goes.
// Only caches of this page's own name are ever removed: other pages of the same host keep theirs.
const PREFIX = 'quorvale-';
const CACHE = `${PREFIX}@VERSION@`;
const FILES = [
  './',
  'index.html',
  'style.css',
  'opened-as-file.js',
  'app.mjs',
  'worker.mjs',
  'core.mjs',
  'decoders.mjs',
  'reading.mjs',
  'reader.mjs',
  'part.mjs',
  'zip.mjs',
  'quorvale_core.wasm',
  'manifest.webmanifest',
  'icon.svg',
  'icon-32.png',
  'icon-192.png',
  'icon-512.png',
];

self.addEventListener('install', (event) => {
  event.waitUntil(
    caches
      .open(CACHE)
      .then((cache) => cache.addAll(FILES))
      .then(() => self.skipWaiting()),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    caches
      .keys()
      .then((keys) =>
        Promise.all(
          keys.filter((key) => key.startsWith(PREFIX) && key !== CACHE).map((key) => caches.delete(key)),
        ),
      )
      .then(() => self.clients.claim()),
  );
});

// The page's own files from the cache first; anything else (there is nothing else) from the network.
self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin) return;
  event.respondWith(
    caches.match(event.request, { ignoreSearch: true }).then((hit) => hit || fetch(event.request)),
  );
});
