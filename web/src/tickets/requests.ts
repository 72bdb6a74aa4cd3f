// Requests of the support tickets module.
import { caseRequests } from "../community/caseRequests";

const tickets = caseRequests("/cases/tickets", "ticket");

export const ticketListRequest = tickets.list;

/** Create or reply; answers the ticket as it now stands. */
export const ticketChangeRequest = tickets.change;
