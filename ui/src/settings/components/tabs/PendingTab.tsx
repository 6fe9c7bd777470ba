// A settings tab whose screen has not landed in this build yet.
export function PendingTab() {
  return (
    <section className="settings-card placeholder-tab">
      <h2>This screen is on its way</h2>
      <p className="settings-card-description">It will open here in an upcoming release of Kelvane.</p>
    </section>
  );
}
