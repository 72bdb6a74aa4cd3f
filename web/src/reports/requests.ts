// Requests of the player reports module.
import { caseRequests } from "../community/caseRequests";

const reports = caseRequests("/cases/reports", "report");

export const reportListRequest = reports.list;

export const reportCreateRequest = reports.change;
