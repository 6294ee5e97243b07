// Thumbnails with sharp for bench/thumbnails/run.sh: every FILE resized to fit 800 x 800
// (lanczos3) and written as JPEG quality 80 into OUT/STEM.jpg.
//
//   node sharp_thumbnails.js sequential|concurrent OUT FILE...
//
// sequential: one file after another; concurrent: every file started at once with Promise.all,
// leaving the scheduling to sharp (libuv's thread pool) as an application would.
'use strict';
const path = require('path');
const sharp = require(path.join(__dirname, 'sharp', 'node_modules', 'sharp'));

function thumbnail(file, folder) {
  const out = path.join(folder, path.parse(file).name + '.jpg');
  return sharp(file).resize(800, 800, { fit: 'inside', kernel: 'lanczos3' }).jpeg({ quality: 80 }).toFile(out);
}

async function main() {
  const [mode, folder, ...files] = process.argv.slice(2);
  if (mode === 'sequential') {
    for (const file of files) await thumbnail(file, folder);
  } else if (mode === 'concurrent') {
    await Promise.all(files.map((file) => thumbnail(file, folder)));
  } else {
    throw new Error('usage: sharp_thumbnails.js sequential|concurrent OUT FILE...');
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
