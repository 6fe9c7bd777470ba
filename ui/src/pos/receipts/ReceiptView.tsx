// One printed document, laid out from the core's answer. Every text (the
// document number, labels, money, the date, what is shown at all) comes from
// the document; this only decides where it goes on an 80 mm roll or on A4.
import type { ReceiptDocument } from './api';
import { Barcode } from './Barcode';
import './receipt.css';

function Header({ header }: { header: ReceiptDocument['header'] }) {
  const beside = header.logo?.position === 'beside';
  const lines = (
    <div className="receipt-store">
      <div className="receipt-store-name">{header.name}</div>
      {header.tagline !== null && <div className="receipt-tagline">{header.tagline}</div>}
      {header.address !== null && <div>{header.address}</div>}
      {header.phone !== null && <div>{header.phone}</div>}
      {header.taxNumber !== null && <div>{header.taxNumber}</div>}
    </div>
  );
  return (
    <header className={beside ? 'receipt-header receipt-header-beside' : 'receipt-header'}>
      {header.logo !== null && <img className="receipt-logo" src={header.logo.dataUrl} alt="" />}
      {lines}
    </header>
  );
}

export function ReceiptView({ document: doc }: { document: ReceiptDocument }) {
  return (
    <div className={`receipt receipt-${doc.paperSize}`} data-document-type={doc.documentType}>
      <Header header={doc.header} />
      {doc.title !== null && <div className="receipt-box receipt-title">{doc.title}</div>}
      <dl className="receipt-details">
        {doc.details.map((d) => (
          <div key={d.label} className="receipt-pair">
            <dt>{d.label}</dt>
            <dd>{d.value}</dd>
          </div>
        ))}
      </dl>
      <table className="receipt-items">
        <thead>
          <tr>
            {doc.columns.map((c, i) => (
              <th key={c} scope="col" className={`receipt-col-${i}`}>
                {c}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {doc.rows.map((r, i) => (
            // Two lines may print the same product at different prices.
            <tr key={i}>
              <td className="receipt-col-0">{r.name}</td>
              <td className="receipt-col-1">{r.quantity}</td>
              <td className="receipt-col-2">{r.price}</td>
              <td className="receipt-col-3">{r.total}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <dl className="receipt-totals">
        {doc.totals.map((t) => (
          <div
            key={t.label}
            className={['receipt-pair', t.emphasis ? 'receipt-emphasis' : '', t.ruleAbove ? 'receipt-rule-above' : ''].filter(Boolean).join(' ')}
          >
            <dt>{t.label}</dt>
            <dd>{t.value}</dd>
          </div>
        ))}
      </dl>
      {doc.note !== null && <div className="receipt-box receipt-note">{doc.note}</div>}
      {doc.payment !== null && (
        <div className="receipt-payment">
          {doc.payment.title !== null && <div className="receipt-payment-title">{doc.payment.title}</div>}
          <dl>
            {/* Two splits may share a method. */}
            {doc.payment.lines.map((l, i) => (
              <div key={i} className="receipt-pair">
                <dt>{l.label}</dt>
                <dd>{l.value}</dd>
              </div>
            ))}
          </dl>
        </div>
      )}
      {doc.barcode !== null && (
        <div className="receipt-barcode-row">
          <Barcode value={doc.barcode.value} barWidth={doc.barcode.barWidth} height={doc.barcode.height} />
        </div>
      )}
      {doc.footer.length > 0 && (
        <footer className="receipt-footer">
          {doc.footer.map((f, i) => (
            <div key={i}>{f}</div>
          ))}
        </footer>
      )}
      {doc.poweredBy !== null && <div className="receipt-powered">{doc.poweredBy}</div>}
    </div>
  );
}
