"""Isosurfaces of particle fields: particles in as numpy arrays, meshes out,
with the bytes the isofountain program writes."""

from typing import Optional, Sequence, Tuple, TypedDict, Union

import numpy as np
import numpy.typing as npt

__version__: str

Number = Union[int, float]
Triple = Sequence[Number]
# A box of its own corners: ((x0, y0, z0), (x1, y1, z1)).
Corners = Tuple[Triple, Triple]
ArrayLike = npt.ArrayLike

class FileError(OSError): ...

class MeshCheck(TypedDict):
    closed: bool
    manifold: bool
    oriented: bool
    parts: int
    area: float
    volume: float
    points: int
    triangles: int
    line: str

class Mesh:
    """A triangle surface, as the batch run writes it."""

    @property
    def vertices(self) -> npt.NDArray[np.float32]: ...
    @property
    def triangles(self) -> npt.NDArray[np.int64]: ...
    @property
    def normals(self) -> npt.NDArray[np.float32]: ...
    @property
    def isovalue(self) -> float: ...
    def write(self, path: str) -> None: ...
    def check(self) -> MeshCheck: ...

def read_particles(
    path: str, strength_array: Optional[str] = None
) -> Tuple[npt.NDArray[np.float32], npt.NDArray[np.float32]]: ...
def surface(
    positions: ArrayLike,
    strengths: Optional[ArrayLike] = None,
    *,
    isovalue: Union[str, Number, None] = None,
    grid: Optional[int] = None,
    cell_size: Optional[float] = None,
    box: Union[str, Corners, None] = None,
    closed: bool = False,
    field: Optional[str] = None,
    tolerance: Optional[float] = None,
    sampling: Optional[str] = None,
    kernel: str = "inverse-square",
    particle_radius: Optional[float] = None,
    smoothing_length: Optional[float] = None,
    smooth: Optional[int] = None,
) -> Mesh: ...

class Fountain:
    """The particle fountain of a batch run."""

    def __init__(
        self,
        rate: int = 10,
        life: int = 20,
        seed: Optional[int] = None,
        vector: Optional[Triple] = None,
        variation: Optional[Number] = None,
        acceleration: Optional[Triple] = None,
        scale: Optional[Number] = None,
        strength: Optional[Number] = None,
    ) -> None: ...
    def step(self, n: int = 1) -> None: ...
    @property
    def steps(self) -> int: ...
    @property
    def positions(self) -> npt.NDArray[np.float32]: ...
    @property
    def strengths(self) -> npt.NDArray[np.float32]: ...
    def surface(
        self,
        *,
        isovalue: Union[str, Number, None] = None,
        grid: Optional[int] = None,
        cell_size: Optional[float] = None,
        box: Union[str, Corners, None] = None,
        closed: bool = False,
        field: Optional[str] = None,
        tolerance: Optional[float] = None,
        sampling: Optional[str] = None,
        kernel: str = "inverse-square",
        particle_radius: Optional[float] = None,
        smoothing_length: Optional[float] = None,
        smooth: Optional[int] = None,
    ) -> Mesh: ...

def picture(
    subject: Union[Mesh, Fountain],
    path: Optional[str] = None,
    *,
    size: Tuple[int, int] = (600, 600),
    orbit: Optional[Tuple[Number, Number]] = None,
    frame: bool = False,
    dolly: Optional[Number] = None,
) -> npt.NDArray[np.uint8]: ...
