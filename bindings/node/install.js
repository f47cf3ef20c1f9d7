'use strict';
// Run by `npm install`: keeps the prebuilt module when it loads here, and
// otherwise compiles the library and the module from the sources the package
// holds (project/), with cmake-js over the project's own CMake files, into
// build/plyx.node, which index.js prefers. `npm install --build-from-source`
// (or PLYX_BUILD_FROM_SOURCE=1) compiles even when the prebuilt one fits.
//
// Compiling needs CMake 3.25 or later and a C++23 compiler (GCC 12 or
// later); the Node-API headers come from npm (node-api-headers, through
// cmake-js), node-addon-api's too: nothing is downloaded from elsewhere.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const here = __dirname;
const prebuilt = path.join(here, 'prebuilds', `${process.platform}-${process.arch}`, 'plyx.node');
const built = path.join(here, 'build', 'plyx.node');

function say(text) {
  process.stderr.write(`plyx: ${text}\n`);
}

// Loading it in a child process tells whether this Node, processor and C
// library can run it, without keeping it loaded here.
function loads(file) {
  if (!fs.existsSync(file)) return false;
  const child = spawnSync(process.execPath, ['-e', 'require(process.argv[1])', file], { stdio: 'ignore' });
  return child.status === 0;
}

function truthy(value) {
  return value !== undefined && value !== '' && value !== 'false' && value !== '0';
}

function compile() {
  const project = path.join(here, 'project');
  if (!fs.existsSync(path.join(project, 'CMakeLists.txt'))) {
    say(`no prebuilt module for ${process.platform}-${process.arch} and no sources to build one from`);
    process.exit(1);
  }
  const work = path.join(here, 'build', 'cmake');
  const cmakeJs = require.resolve('cmake-js/bin/cmake-js');
  const addonApi = path.dirname(require.resolve('node-addon-api/package.json'));
  const apiHeaders = require('node-api-headers').include_dir;
  const args = [cmakeJs, 'compile', '--directory', project, '--out', work, '--target', 'plyx-node',
    '--CDCMAKE_BUILD_TYPE=Release', '--CDPLYX_TESTS=OFF', '--CDPLYX_PYTHON=OFF', '--CDPLYX_NODE=ON',
    `--CDPLYX_NODE_ADDON_API_DIR=${addonApi}`, `--CDPLYX_NODE_API_INCLUDE=${apiHeaders}`];
  const jobs = process.env.CMAKE_BUILD_PARALLEL_LEVEL;
  if (jobs) args.push('--parallel', jobs);
  say(`compiling the module for ${process.platform}-${process.arch} (a few minutes)`);
  const run = spawnSync(process.execPath, args, { cwd: here, stdio: ['ignore', 'inherit', 'inherit'] });
  if (run.status !== 0) {
    say('the build failed: it needs CMake 3.25 or later and a C++23 compiler (GCC 12 or later)');
    process.exit(run.status ?? 1);
  }
  // The project's CMake file lays the module out under prebuilds/ of its
  // own package directory.
  const laidOut = path.join(work, 'bindings', 'node', 'package', 'prebuilds');
  const [dir] = fs.readdirSync(laidOut);
  fs.copyFileSync(path.join(laidOut, dir, 'plyx.node'), built);
  fs.rmSync(work, { recursive: true, force: true });
  if (!loads(built)) {
    say(`the module built in ${built} does not load`);
    process.exit(1);
  }
}

const forced = truthy(process.env.npm_config_build_from_source) || truthy(process.env.PLYX_BUILD_FROM_SOURCE);
if (!forced && loads(prebuilt)) process.exit(0);
fs.rmSync(built, { force: true });
compile();
