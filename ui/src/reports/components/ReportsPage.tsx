// The Reports page: its title, then the daily close, the one report built so
// far (the other reports join as tabs beside it). A sale opened from a list
// is shown by `saleDetails`, which the app gives, since a feature never
// imports another's screens.
import { DailyCloseScreen, type SaleDetails } from './DailyCloseScreen';

export function ReportsPage({ saleDetails }: { saleDetails?: SaleDetails }) {
  return (
    <div className="reports-page">
      <h1 tabIndex={-1}>Reporting Center</h1>
      <h2 className="no-print">Daily Close</h2>
      <DailyCloseScreen {...(saleDetails ? { saleDetails } : {})} />
    </div>
  );
}
