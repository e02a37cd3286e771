/*
 * Accepts connections from several listening sockets in turn. One poll covers them all and fills
 * fReadySet; fCursor then walks the sockets across calls, giving each ready one a single accept
 * before the next poll, so a busy listener cannot starve those after it. A cursor at the end of
 * the list means that a new poll is due.
 */
#include "XBsdAcceptIterator.h"

#include "NetWait_p.h"
#include "ServerNetTools.h"
#include "VErrorBase.h"
#include "VNetErrors.h"
#include "XBsdTCPSocket.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace qurn {

VError XBsdAcceptIterator::AddServiceSocket(XBsdTCPSocket* inSocket)
{
    if (inSocket == nullptr)
        return VE_INVALID_PARAMETER;
    fServiceSockets.push_back(inSocket);
    // Moving the cursor to the end drops what is left of the last poll, so the next call also
    // watches the new socket.
    fCursor = fServiceSockets.size();
    return VE_OK;
}

VError XBsdAcceptIterator::ClearServiceSockets()
{
    fServiceSockets.clear();
    fReadySet.clear();
    fCursor = 0;
    return VE_OK;
}

bool XBsdAcceptIterator::IsReady(int inDescriptor) const
{
    return std::find(fReadySet.begin(), fReadySet.end(), inDescriptor) != fReadySet.end();
}

VError XBsdAcceptIterator::GetNewConnectedSocket(XBsdTCPSocket** outSocket, int32_t inTimeoutMs,
                                                 bool* outFromEarlierWait)
{
    if (outSocket == nullptr || outFromEarlierWait == nullptr)
        return vThrowError(VE_INVALID_PARAMETER);
    *outSocket = nullptr;
    *outFromEarlierWait = true;
    if (inTimeoutMs < 0)
        return VE_SRV_TIMEOUT;

    if (fCursor >= fServiceSockets.size()) {
        *outFromEarlierWait = false;
        fReadySet.clear();
        std::vector<pollfd> entries;
        for (XBsdTCPSocket* sock : fServiceSockets) {
            if (sock->GetRawSocket() != -1)
                entries.push_back(pollfd{sock->GetRawSocket(), POLLIN, 0});
        }
        if (entries.empty())
            return vThrowError(VE_INVALID_PARAMETER);
        // The whole set is polled in short steps, so a descriptor of any
        // value can be watched.
        const int64_t deadline = netwait::NowMs() + inTimeoutMs;
        for (;;) {
            // A timeout of 0 still polls once without waiting, since the deadline is checked only
            // after the poll.
            const int64_t remaining = std::max<int64_t>(0, deadline - netwait::NowMs());
            const int rc = ::poll(entries.data(), entries.size(),
                                  static_cast<int>(std::min<int64_t>(remaining, netwait::kWaitStepMs)));
            if (rc < 0) {
                if (errno == EINTR)
                    continue;
                return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
            }
            if (rc > 0)
                break;
            if (netwait::NowMs() >= deadline)
                return VE_SRV_TIMEOUT;
        }
        for (const pollfd& entry : entries) {
            // poll reports errors and hang-ups without being asked; they count as ready too.
            if ((entry.revents & (POLLIN | POLLERR | POLLHUP)) != 0)
                fReadySet.push_back(entry.fd);
        }
        fCursor = 0;
    }

    for (; fCursor < fServiceSockets.size(); ++fCursor) {
        XBsdTCPSocket* sock = fServiceSockets[fCursor];
        if (sock->GetRawSocket() != -1 && IsReady(sock->GetRawSocket())) {
            // The return skips the loop's own increment. With A and C ready among A, B, C, the
            // first call accepts from A and leaves the cursor at 1, the second accepts from C and
            // leaves it at 3, and the third polls again.
            ++fCursor;
            *outSocket = sock->Accept(0);
            return VE_OK;
        }
    }
    return VE_OK;
}

VError XBsdAcceptIterator::GetNewConnectedSocket(XBsdTCPSocket** outSocket, int32_t inTimeoutMs)
{
    if (outSocket == nullptr)
        return vThrowError(VE_INVALID_PARAMETER);
    bool fromEarlierWait = false;
    VError err = GetNewConnectedSocket(outSocket, inTimeoutMs, &fromEarlierWait);
    // No socket from an earlier poll may only mean that its results are used up. The cursor is
    // then at the end, so the second call polls, with the full timeout because the first never
    // waited.
    if (err == VE_OK && *outSocket == nullptr && fromEarlierWait)
        err = GetNewConnectedSocket(outSocket, inTimeoutMs, &fromEarlierWait);
    return err;
}

} // namespace qurn
