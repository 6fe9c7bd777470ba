// A small live line saying whether the local database is open, and whether
// the browser reports the network as down.
import { DatabaseIcon } from '../../shared/icons';
import { useDatabase } from './DatabaseProvider';
import './database-status.css';

export function DatabaseStatus() {
  const { isReady, isOffline } = useDatabase();
  return (
    <div className="db-status" role="status" data-ready={isReady ? 'true' : 'false'}>
      <span className={`db-status-dot ${isReady ? 'is-ready' : 'is-waiting'}`} aria-hidden="true" />
      <DatabaseIcon size={16} />
      <span>{isReady ? 'Local database ready' : 'Opening the local database…'}</span>
      {isOffline && <span className="db-status-offline">Offline</span>}
    </div>
  );
}
