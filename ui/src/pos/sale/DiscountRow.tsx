// The summary's discount or reward row. Holders of apply_discounts enter a
// fixed or percentage discount; a selected customer may redeem a reward
// instead. The amount shown is the core's discountAmount.
import { useEffect, useRef, useState } from 'react';
import { invoke } from '../../lib/bridge';
import { notifyError } from '../../lib/notices';
import { formatMoney } from '../../shared/format';
import { useHasPermission } from '../../shared/session/authContext';
import { AmountField } from './AmountField';
import type { CartView, Customer, RewardChoices } from './saleApi';

interface DiscountRowProps {
  view: CartView;
  currency: string;
  customer: Customer | null;
  send(command: string, args?: Record<string, unknown>): Promise<boolean>;
}

function RewardPicker({
  customer,
  currency,
  send,
  onDone,
}: {
  customer: Customer;
  currency: string;
  send: DiscountRowProps['send'];
  onDone(): void;
}) {
  const [choices, setChoices] = useState<RewardChoices | null>(null);
  const done = useRef(onDone);
  done.current = onDone;
  useEffect(() => {
    let live = true;
    invoke<RewardChoices>('pos.getRewardChoices', { customerId: customer.id }).then(
      (answer) => live && setChoices(answer),
      (reason) => {
        notifyError(reason);
        if (live) done.current();
      },
    );
    return () => {
      live = false;
    };
  }, [customer.id]);
  if (choices === null) return <p className="sale-reward-popover">Loading rewards...</p>;
  return (
    <div className="sale-reward-popover" role="group" aria-label="Rewards">
      <p>
        {choices.firstName} has {choices.points} pts
      </p>
      {choices.options.length === 0 && <p>No rewards are offered in this store</p>}
      {choices.options.map((option) => (
        <button
          key={option.id}
          type="button"
          className="btn"
          disabled={!option.enabled}
          title={option.hint || undefined}
          onClick={() => {
            send('pos.redeemReward', { optionId: option.id, customerId: customer.id });
            onDone();
          }}
        >
          {option.label}{' '}
          <span>
            {option.hint ? 'Min 100 pts' : `${option.points_cost} pts · -${formatMoney(option.discount_value, currency)}`}
          </span>
        </button>
      ))}
      <button type="button" className="btn btn-link" onClick={onDone}>
        Cancel
      </button>
    </div>
  );
}

export function DiscountRow({ view, currency, customer, send }: DiscountRowProps) {
  const canDiscount = useHasPermission('apply_discounts');
  const [opened, setOpened] = useState(false);
  const [rewardsOpen, setRewardsOpen] = useState(false);
  const empty = view.cart.length === 0;

  if (view.redeemedOption !== null) {
    const reward = view.redeemedOption;
    return (
      <div className="sale-summary-row">
        <dt>
          Redeeming: {reward.label} ({reward.pointsCost} pts)
          <button type="button" className="btn btn-icon" aria-label="Remove reward" onClick={() => send('pos.clearRedemption')}>
            ×
          </button>
        </dt>
        <dd>-{formatMoney(view.discountAmount, currency)}</dd>
      </div>
    );
  }

  const entering = opened || view.discount > 0;
  const rewardOffered = view.offers.rewards && customer !== null && !entering && !empty;

  const rewardButton = () => (
      <div className="sale-summary-row">
        {rewardsOpen && customer !== null ? (
          <RewardPicker customer={customer} currency={currency} send={send} onDone={() => setRewardsOpen(false)} />
        ) : (
          <button type="button" className="btn btn-link" onClick={() => setRewardsOpen(true)}>
            Redeem Reward
          </button>
        )}
      </div>
  );

  if (!canDiscount) {
    if (view.discount <= 0) return rewardOffered ? rewardButton() : null;
    return (
      <div className="sale-summary-row">
        <dt>Discount ({view.discountType === 'percentage' ? `${view.discount}%` : formatMoney(view.discount, currency)})</dt>
        <dd>-{formatMoney(view.discountAmount, currency)}</dd>
      </div>
    );
  }

  if (!entering) {
    if (empty) return null;
    return (
      <>
        <div className="sale-summary-row">
          <button type="button" className="btn btn-link" onClick={() => setOpened(true)}>
            + Add discount
          </button>
        </div>
        {rewardOffered && rewardButton()}
      </>
    );
  }

  return (
    <div className="sale-summary-row sale-discount-row">
      <dt>
        <label>
          <span>Discount</span>
          <AmountField
            className="sale-discount-input"
            inputMode="decimal"
            emptyIsZero
            value={view.discount}
            onCommit={(value) => send('pos.setDiscount', { value })}
          />
        </label>
        <select
          aria-label="Discount type"
          value={view.discountType}
          onChange={(event) => send('pos.setDiscountType', { type: event.target.value })}
        >
          <option value="fixed">Fixed</option>
          <option value="percentage">%</option>
        </select>
        <button
          type="button"
          className="btn btn-icon"
          aria-label="Remove discount"
          onClick={() => {
            setOpened(false);
            if (view.discount !== 0) send('pos.setDiscount', { value: 0 });
          }}
        >
          ×
        </button>
      </dt>
      <dd>-{formatMoney(view.discountAmount, currency)}</dd>
    </div>
  );
}
