// The System tab: the application version and build, this device's label
// and id, where Kelvane runs and on which platform.
import { isNativeHost } from '../../../lib/bridge';
import { useSystemInfo } from '../../api/systemInfo';
import { Card, ValueRow } from '../widgets';

/** "MacOS", "Windows" or "Linux" from a user-agent text (Linux otherwise). */
export function platformFromUserAgent(userAgent: string): string {
  if (/Mac OS|Macintosh|Mac_PowerPC|iPhone|iPad/i.test(userAgent)) return 'MacOS';
  if (/Windows/i.test(userAgent)) return 'Windows';
  return 'Linux';
}

export function SystemTab() {
  const info = useSystemInfo();
  const native = isNativeHost();
  const data = info.data;
  return (
    <div className="settings-stack">
      <Card title="System Updates" description="Manage application updates and system information">
        <dl className="value-list">
          <ValueRow label="Application Version" value={data?.version} />
          <ValueRow label="Build" value={data?.build} />
          <ValueRow
            label="Device"
            value={
              data && (
                <>
                  {data.deviceLabel} <code className="device-id">{data.deviceId}</code>
                </>
              )
            }
          />
          <ValueRow label="Environment" value={native ? 'Desktop app' : 'Web browser'} />
          <ValueRow label="Platform" value={platformFromUserAgent(navigator.userAgent)} />
        </dl>
      </Card>
      <Card title={`About ${data?.productName ?? 'Kelvane'}`}>
        <p className="settings-prose">
          Kelvane keeps your store's sales, stock, purchasing and customers on this device, so the till works without a
          connection, and syncs them with your cloud account whenever one is available.
        </p>
      </Card>
    </div>
  );
}
