// VNetErrors.h - error codes of the network layer.
//
// The network layer reports under the component 'srvr' beside the toolbox's
// own 'qurn' codes. Time-outs (50) and the peer's close (59) of reads are
// returned without being recorded; callers tell them apart by their code.
#pragma once

#include "VError.h"

namespace qurn {

constexpr VError MakeNetError(int32_t number) { return MakeVError(kComponentServer, number); }

constexpr VError VE_SRV_TLS_SETTING_REFUSED = MakeNetError(9);   // cipher list, key chain, encryption
constexpr VError VE_SRV_MULTICAST_FAILED = MakeNetError(21);     // join or bind of a multicast socket
constexpr VError VE_SRV_NO_INTERFACES = MakeNetError(32);        // local interfaces cannot be listed
constexpr VError VE_SRV_TLS_CONTEXT = MakeNetError(40);          // TLS context cannot be created
constexpr VError VE_SRV_TLS_CONNECTION = MakeNetError(41);       // TLS connection cannot be made
constexpr VError VE_SRV_TLS_READ = MakeNetError(42);
constexpr VError VE_SRV_TLS_WRITE = MakeNetError(43);
constexpr VError VE_SRV_TLS_SHUTDOWN = MakeNetError(44);
constexpr VError VE_SRV_CERT_UNREADABLE = MakeNetError(45);
constexpr VError VE_SRV_CERT_REFUSED = MakeNetError(46);
constexpr VError VE_SRV_KEY_UNREADABLE = MakeNetError(47);
constexpr VError VE_SRV_KEY_REFUSED = MakeNetError(48);
constexpr VError VE_SRV_TLS_LIBRARY = MakeNetError(49);          // one pending TLS library error
constexpr VError VE_SRV_TIMEOUT = MakeNetError(50);
constexpr VError VE_SRV_BAD_SOCKET = MakeNetError(51);           // bad, closed or reset socket
constexpr VError VE_SRV_WOULD_BLOCK = MakeNetError(52);
constexpr VError VE_SRV_RECEIVE_FAILED = MakeNetError(53);
constexpr VError VE_SRV_SEND_FAILED = MakeNetError(54);
constexpr VError VE_SRV_UNSUPPORTED_FAMILY = MakeNetError(55);
constexpr VError VE_SRV_CANNOT_PROMOTE = MakeNetError(56);       // socket cannot be promoted to TLS
constexpr VError VE_SRV_HOST_NOT_RESOLVED = MakeNetError(57);    // the resolver knows no such host
constexpr VError VE_SRV_PEER_NOT_TRUSTED = MakeNetError(58);     // certificate chain or host name not verified
constexpr VError VE_SRV_CONNECTION_CLOSED = MakeNetError(59);    // closed by the peer

} // namespace qurn
