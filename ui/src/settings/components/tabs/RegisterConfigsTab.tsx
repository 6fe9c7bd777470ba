// The Register Configs tab: the till's checkout rules, each switch saved at
// once.
import { useState } from 'react';
import { toBridgeError } from '../../../lib/errors';
import { notify } from '../../../lib/notices';
import { useStore } from '../../../shared/session/storeContext';
import { Card, SwitchRow } from '../widgets';

export const REGISTER_SWITCHES = [
  {
    key: 'require_sale_notes',
    label: 'Require Sale Notes',
    description: 'Ensure every sale includes a note before checkout can be completed.',
  },
  {
    key: 'display_stock_levels',
    label: 'Display Item Stock Levels',
    description: 'Show available stock next to each item while selling.',
  },
  {
    key: 'uppercase_display_enabled',
    label: 'Display Names in Uppercase',
    description:
      'Show product and category names in uppercase across the app, receipts, and exports. Names are always stored the same way regardless of this setting.',
  },
  {
    key: 'markup_sales_enabled',
    label: 'Enable Markup Sales',
    description:
      "Let staff mark up a sale's price at checkout - either for a reseller agent (commission owed) or as a store markup kept in-house. Off by default.",
  },
  {
    key: 'allow_sale_without_stock',
    label: 'Allow sales beyond recorded stock',
    description:
      'Staff can sell more than the system shows. The extra units are recorded as owed and are taken off the next delivery you receive. Make sure every till is updated before turning this on.',
  },
] as const;

export function RegisterConfigsTab() {
  const { settings, updateStoreProfile } = useStore();
  const [saving, setSaving] = useState<string | null>(null);

  async function change(key: string, on: boolean) {
    setSaving(key);
    try {
      await updateStoreProfile({ [key]: on ? 1 : 0 });
    } catch (reason) {
      notify({ kind: 'error', message: toBridgeError(reason).message });
    } finally {
      setSaving(null);
    }
  }

  return (
    <Card title="Register Configs" description="Manage specific configurations and settings for your registers.">
      {REGISTER_SWITCHES.map((s) => (
        <SwitchRow
          key={s.key}
          label={s.label}
          description={s.description}
          checked={settings?.[s.key] === 1}
          busy={saving !== null}
          onChange={(on) => void change(s.key, on)}
        />
      ))}
    </Card>
  );
}
