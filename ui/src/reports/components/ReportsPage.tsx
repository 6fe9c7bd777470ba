// The Reports page: its title, then the daily close, the one report built so
// far (the other reports join as tabs beside it).
import { DailyCloseScreen } from './DailyCloseScreen';

export function ReportsPage() {
  return (
    <div className="reports-page">
      <h1 tabIndex={-1}>Reporting Center</h1>
      <h2 className="no-print">Daily Close</h2>
      <DailyCloseScreen />
    </div>
  );
}
