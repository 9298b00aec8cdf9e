#pragma once

#include <QByteArray>
#include <QByteArrayView>

struct evp_md_ctx_st;

// SHA-256 over bytes given in pieces. OpenSSL's, which uses the processor's SHA instructions:
// several times faster than QCryptographicHash, so hashing keeps up with the disk.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void AddData(QByteArrayView bytes);
    // The 32-byte digest of everything added; the hash starts again afterwards.
    QByteArray Result();

  private:
    evp_md_ctx_st* m_ctx;
};
