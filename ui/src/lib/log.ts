import { errorText } from '../bridge';

/** Background queries that fail leave the page as it was; the reason goes to the console only. */
export function logFailure(what: string, error: unknown): void {
  console.warn(`${what} failed:`, errorText(error) || error);
}
