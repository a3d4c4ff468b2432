# Writes SITE_DIR/service-worker.js from WORKER with @SITE_VERSION@ set to a
# hash of the files the site ships beside it.
set(hashes "")
foreach(f index.html page.js audio-worklet.js manifest.webmanifest icon.png icon-512.png musicdisk.js
        musicdisk.wasm)
  file(SHA256 ${SITE_DIR}/${f} h)
  string(APPEND hashes "${h}")
endforeach()
file(READ ${WORKER} h)
string(APPEND hashes "${h}")
string(SHA256 version "${hashes}")
string(SUBSTRING ${version} 0 16 SITE_VERSION)
configure_file(${WORKER} ${SITE_DIR}/service-worker.js @ONLY)
