// What a browser tab shows when it reached the loopback server without the
// run's token: the address to open instead. It offers no action, since
// nothing this tab could do (least of all a reset) would give it access, and
// it leaves the database alone.
import { KelvaneMark } from '../../shared/icons';
import './pages.css';

export function NoAccessPage() {
  return (
    <main className="page-main no-access" id="main">
      <div className="page-heading">
        <KelvaneMark size={32} />
        <h1>Open Kelvane from its own address</h1>
        <p className="page-lede">
          This tab was opened without the key that lets it reach Kelvane on this computer. Open the address that{' '}
          <code>kelvane --serve</code> printed when it started; it ends in <code>#token=</code> followed by the key.
        </p>
        <p>If Kelvane was started again since, its address changed: use the one it printed last.</p>
      </div>
    </main>
  );
}
