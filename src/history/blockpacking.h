#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

// The blocks of a minute record packed into one blob: the number of blocks, then the
// voltages, then the temperatures, each as the zigzag varint of its difference from
// the block before. Neighbouring blocks of a group read alike, so most blocks take one
// byte per value: a year of 24 blocks stays within tens of megabytes.
namespace BlockPacking {

QByteArray pack(const QVector<qint32> &voltages, const QVector<qint32> &temperatures);
// False when the blob is not one this packing made.
bool unpack(const QByteArray &blob, QVector<qint32> *voltages, QVector<qint32> *temperatures);
// One value without unpacking the rest: which 0 voltage, 1 temperature; block from 0.
// False when the blob holds no such block.
bool value(const unsigned char *data, int size, int block, int which, qint32 *result);
// The voltages alone into out (room for `most`), without allocating: a year of minutes
// is read this way. The number of blocks, or -1 when the blob is not one of ours.
int voltages(const unsigned char *data, int size, qint32 *out, int most);

// The packing's own numbers, for other blobs of the history: an unsigned varint, and a
// signed difference as the zigzag varint the series use.
void putVarint(QByteArray &out, quint64 v);
bool getVarint(const unsigned char *data, int size, int *pos, quint64 *v);
void putDelta(QByteArray &out, qint64 delta);
bool getDelta(const unsigned char *data, int size, int *pos, qint64 *delta);

}  // namespace BlockPacking
