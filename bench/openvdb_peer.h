// The peer surfacer measured beside the compact kernels: OpenVDB's
// ParticlesToLevelSet (spheres of one radius) and volumeToMesh, at the same
// voxel size. Built only where OpenVDB was found.
#ifndef BENCH_OPENVDB_PEER_H
#define BENCH_OPENVDB_PEER_H

#include <vector>

// Whether this build has the peer.
bool peerBuilt();

// The triangles (quads counted as two) of the peer's surface of the
// particles `xyz` (interleaved), spheres of `radius`, voxels of `voxel`.
long long peerSurface(const std::vector<float>& xyz, double radius, double voxel);

#endif
