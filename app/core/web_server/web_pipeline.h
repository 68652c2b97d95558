#pragma once

#include "web_server/web_exchange.h"
#include "web_server/web_server_config.h"

namespace cirrodesk {

// The stages in front of the web server's routes, outermost first:
// requestLogStage, corsMiddleware, requestChecksStage, authMiddleware. Each
// takes the next handler and answers a handler.

// One line per request in the application log: method, path (no query),
// status and time taken. Never the body, the cookies or the query.
WebHandler requestLogStage(WebHandler next);

// CORS: OPTIONS is answered at once (200, empty body); every answer gets the
// Access-Control headers. Only this server's own origins are echoed and
// allowed credentials; any other origin (other ports on the loopback
// included), or none, gets no Allow-Origin, so a foreign page reads nothing.
WebHandler corsMiddleware(WebHandler next, WebServerAddressPolicy policy);

// Refuses with 403, before any handler: a Host that does not name this
// server; a path with dot segments or encoded separators; a foreign Origin
// (else Referer); POST, PUT and DELETE without Content-Type application/json.
WebHandler requestChecksStage(WebHandler next, WebServerAddressPolicy policy);

// Requests under /api/ other than /api/auth/ need a valid session cookie;
// without one: 401 {"error": "Unauthorized"}.
WebHandler authMiddleware(WebHandler next);

// The headers every answer carries (nosniff, Content-Security-Policy,
// Referrer-Policy; no-store for the API), set on answer.
void applySecurityHeaders(WebAnswer& answer, bool apiPath);

// Whether a path lies under /api/ (by its decoded segments).
bool isApiRequest(const WebRequest& request);

} // namespace cirrodesk
