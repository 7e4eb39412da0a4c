// Sweeping with the account: what came before a request and is owed to nobody is taken off before the request is
// written, so that no request takes another's answer for its own.
#pragma once

#include "channel/awaited.h"

namespace kmchan {

/// On a handle that hears notifications, keeps what the reader holds of a read, after the sequence checks, in the
/// order it came: it came before anything still queued. This is done before each request goes out, whose answer comes
/// after it, and by the event processing before it hands out what is kept. What a reader's own reads leave held in
/// between is the rest of what it reads.
void settle(kmlib_cookie* handle);

/// For a reader other than the daemon's own: what the daemon's own read left of a read that the reader holds is the
/// daemon's, and is kept for its reads, on a plain handle; on one that hears it is settled as the rest is. A late
/// answer or a part of the answer collected later among it goes to its owner.
void keep_daemons_rest(kmlib_cookie* handle);

/// Takes off what came before a request and is owed to nobody: what the reader holds of a read, and, where the
/// latest exchange did not take all it was owed, or the handle hears, or owes a look after it stopped hearing, or the
/// rest of the daemon's answer may still be coming, what the socket has queued. Each message goes by whose it is (see
/// whose() in judge.h): a late answer is dropped after its report, a part of the answer collected later kept for its
/// collector, an answer to the daemon's own write (or the rest of one) kept for its reads, an answer that the latest
/// exchange was owed and did not take dropped with its report, a notification kept where the handle hears, and what is
/// nobody's dropped with its report. What was owed and did not come is then forgotten.
/// With `look`, it looks at the socket however little is owed; it reads `most` messages at most. Returns 0, or the
/// error of the reads that went on failing: then nothing that the account holds is forgotten (what is owed, the look,
/// the late answers), and the next sweep looks for it again.
int sweep(kmlib_cookie* handle, bool look = false, uint32_t most = kLongestAnswer);

/// For a request that is about to go out: counts it, for the late answers, and sweeps. `takes_answer` for a request
/// whose answer some reader takes: its call reads one, or the account enters it as owed; `collected_later` for a get
/// whose answer is collected later, which is held back so while an earlier one's is. Returns the
/// error of a sweep that could not read, after its report, if such a request may have what stands in the place of its
/// answer queued unread; it must not go out unless this is 0.
int before_request(kmlib_cookie* handle, bool takes_answer, bool collected_later = false);

/// For a handle whose listen bits or asynchronous record have just gone: if it hears no more, what the socket holds
/// came for a handle that heard, and the next request takes it off first.
void stopped_hearing(kmlib_cookie* handle);

/// The report of a message that the reader drops, as nothing on the handle awaits it.
void report_dropped(kmlib_cookie* handle, ByteView message);

/// Passes over what cannot be the answer and no notification: a late answer, one that the account owes to an exchange
/// that no longer reads, or a native message numbered before the request on a plain handle, which answers no request
/// that the handle still owes. Each is dropped after its report at the error level; none is a mismatch of the answer's
/// number.
void pass_over(kmlib_cookie* handle, ByteView message);

}  // namespace kmchan
