// The recording the C++ replay checks against the real core must be what
// the model answers now: a change to the model that is not recorded would
// leave the replay testing an old model. `npx vitest run src/test/contract -u`
// records again.
import { describe, expect, it } from 'vitest';
import { record } from './record';

describe('the model of the core', () => {
  it('answers the contract scenarios as recorded', async () => {
    await expect(JSON.stringify(await record(), null, 2) + '\n').toMatchFileSnapshot('../recorded.json');
  });
});
