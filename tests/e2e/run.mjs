// The browser tests' entry: runs every *.test.mjs here with node's test
// runner, one file at a time (each starts its own server and browser). The
// program serves the bundle embedded when it was built; ui/dist is built
// here only when missing, for the stub server.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { REPO } from './harness.mjs';

const here = join(REPO, 'tests/e2e');

if (!existsSync(join(REPO, 'ui/dist/index.html'))) {
  const built = spawnSync('npm', ['run', '--silent', 'build'], { cwd: join(REPO, 'ui'), stdio: 'inherit' });
  if (built.status !== 0) process.exit(built.status ?? 1);
}

const files = readdirSync(here)
  .filter((name) => name.endsWith('.test.mjs'))
  .sort()
  .map((name) => join(here, name));

const result = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...files], { stdio: 'inherit' });
process.exit(result.status ?? 1);
