// /setup is the Setup tab's older address: it forwards there, keeping the step.
import { Navigate, useSearchParams } from 'react-router-dom';

export function SetupRedirect() {
  const [params] = useSearchParams();
  const step = params.get('step');
  return <Navigate to={step ? `/login?tab=setup&step=${encodeURIComponent(step)}` : '/login?tab=setup'} replace />;
}
