#pragma once
// The received client messages, written once: name, fields after the name (i integer, s text), the
// check made before the handler runs, and the handler. The dispatcher, its name lookup and its
// field decoding are all derived from this list. A new message is one line here plus its handler.
//
// Checks: NONE; GAME = client login received and a character in the world; FD = fd >= 0.
// Handler NOTHING: a known name whose fields are decoded and then ignored.

#define KWEL_RECV_MESSAGES(X)            \
    X(zA, "iisi", GAME, zA)              \
    X(sz, "iis", NONE, NOTHING)          \
    X(pg, "iiiii", NONE, pg)             \
    X(UUN, "iiiiii", GAME, UUN)          \
    X(ik, "ii", GAME, ik)                \
    X(eL, "i", GAME, eL)                 \
    X(NgMy, "i", GAME, NgMy)             \
    X(cEj, "ii", NONE, NOTHING)          \
    X(IMv, "ii", GAME, IMv)              \
    X(Rg, "s", GAME, Rg)                 \
    X(Ak, "iiii", GAME, Ak)              \
    X(iVfo, "iiii", GAME, iVfo)          \
    X(fIM, "iii", GAME, fIM)             \
    X(QpfE, "iiii", GAME, QpfE)          \
    X(woz, "iii", GAME, woz)             \
    X(FvWm, "iii", GAME, FvWm)           \
    X(yi, "iii", GAME, yi)               \
    X(fS, "i", GAME, fS)                 \
    X(CV, "isi", GAME, CV)               \
    X(kza, "i", GAME, kza)               \
    X(LaR, "i", GAME, LaR)               \
    X(rMsv, "iiisi", NONE, rMsv)         \
    X(FPkR, "i", GAME, FPkR)             \
    X(vcAz, "ii", GAME, vcAz)            \
    X(Ufm, "is", NONE, Ufm)              \
    X(GY, "iis", GAME, GY)               \
    X(CZ, "i", NONE, CZ)                 \
    X(uHb, "ii", NONE, uHb)              \
    X(npzi, "ii", NONE, npzi)            \
    X(XIsR, "i", NONE, XIsR)             \
    X(dbQC, "i", NONE, dbQC)             \
    X(uId, "isi", NONE, uId)             \
    X(PfqV, "iiisi", NONE, PfqV)         \
    X(nkda, "i", NONE, nkda)             \
    X(HoW, "i", NONE, HoW)               \
    X(Ot, "isisiss", NONE, Ot)           \
    X(TLKH, "ii", NONE, TLKH)            \
    X(wD, "is", NONE, wD)                \
    X(GH, "si", NONE, GH)                \
    X(lz, "i", NONE, lz)                 \
    X(nB, "i", NONE, NOTHING)            \
    X(uSr, "iisiii", NONE, uSr)          \
    X(dcMv, "i", NONE, dcMv)             \
    X(FVm, "i", NONE, NOTHING)           \
    X(zn, "iii", NONE, zn)               \
    X(LKQy, "iiiii", NONE, LKQy)         \
    X(Ukuy, "ii", NONE, Ukuy)            \
    X(iET, "i", NONE, iET)               \
    X(McVa, "i", NONE, McVa)             \
    X(as, "", NONE, as)                  \
    X(mjCv, "i", NONE, mjCv)             \
    X(BG, "ii", NONE, BG)                \
    X(MIS, "iii", NONE, MIS)             \
    X(klF, "iii", NONE, klF)             \
    X(RXr, "iiii", NONE, NOTHING)        \
    X(sM, "iiis", NONE, sM)              \
    X(ixH, "", NONE, ixH)                \
    X(QeuC, "i", NONE, QeuC)             \
    X(aiAb, "ssi", NONE, aiAb)           \
    X(suI, "", NONE, suI)                \
    X(OU, "i", NONE, OU)                 \
    X(Flvp, "iiis", NONE, NOTHING)       \
    X(zGp, "i", NONE, zGp)               \
    X(tj, "i", NONE, tj)                 \
    X(ACwB, "s", NONE, ACwB)             \
    X(IHw, "i", NONE, IHw)               \
    X(kjSK, "ii", NONE, kjSK)            \
    X(Noeb, "ii", NONE, Noeb)            \
    X(HJQp, "iii", NONE, HJQp)           \
    X(ih, "", NONE, ih)                  \
    X(ycX, "is", NONE, ycX)              \
    X(xD, "iiiiis", NONE, xD)            \
    X(cZt, "iii", NONE, NOTHING)         \
    X(JFVf, "ssss", NONE, JFVf)          \
    X(aSEl, "isiiiiiiiiiii", NONE, aSEl) \
    X(Godf, "i", NONE, Godf)             \
    X(emRV, "iii", NONE, emRV)           \
    X(Gp, "", NONE, Gp)                  \
    X(WA, "", NONE, WA)                  \
    X(yp, "", NONE, NOTHING)             \
    X(rvb, "", NONE, NOTHING)            \
    X(Or, "s", NONE, Or)                 \
    X(IcE, "", NONE, NOTHING)            \
    X(DE, "", NONE, DE)                  \
    X(PGXE, "i", NONE, PGXE)             \
    X(lO, "", NONE, lO)                  \
    X(ylGN, "sss", NONE, ylGN)           \
    X(JMh, "", NONE, JMh)                \
    X(ElVN, "i", NONE, ElVN)             \
    X(wAo, "i", NONE, wAo)               \
    X(IPy, "i", FD, IPy)                 \
    X(rh, "i", NONE, rh)                 \
    X(SWITM, "i", NONE, SWITM)           \
    X(SWITMP, "iii", NONE, SWITMP)       \
    X(SWITMP2, "iiii", NONE, SWITMP2)    \
    X(SWITMM, "", NONE, NOTHING)         \
    X(Cpa, "iiii", NONE, Cpa)
