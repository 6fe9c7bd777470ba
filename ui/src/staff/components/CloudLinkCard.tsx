// The cloud account card of Settings > Data & Sync: whether this device is
// linked, and the way into the link dialog.
import { useQueryClient } from '@tanstack/react-query';
import { useState } from 'react';
import { useStore } from '../../shared/session/storeContext';
import { useCloudState } from '../api/cloud';
import { CloudLinkDialog } from './CloudLinkDialog';
import './staff.css';

export function CloudLinkCard() {
  const queryClient = useQueryClient();
  const cloud = useCloudState();
  const { storeProfile } = useStore();
  const [open, setOpen] = useState(false);
  const linked = cloud.data?.isCloudLinked === true;
  const email = typeof storeProfile?.email === 'string' ? storeProfile.email : '';
  return (
    <section className="settings-card" aria-labelledby="cloud-link-title">
      <div className="settings-card-head">
        <div>
          <h2 id="cloud-link-title">Kelvane Cloud</h2>
          <p className="settings-card-description">
            {cloud.data === undefined
              ? 'Checking the cloud link…'
              : linked
                ? 'This device is linked to Kelvane Cloud: backups and synchronization run automatically.'
                : 'This device is not linked to Kelvane Cloud yet.'}
          </p>
        </div>
        <div className="settings-card-actions">
          <button type="button" className="btn btn-primary" onClick={() => setOpen(true)}>
            {linked ? 'Link Again' : 'Link Kelvane Cloud'}
          </button>
        </div>
      </div>
      {open && (
        <CloudLinkDialog
          profileEmail={email}
          onClose={() => setOpen(false)}
          onLinked={() => void queryClient.invalidateQueries({ queryKey: ['staff.cloudState'] })}
        />
      )}
    </section>
  );
}
